#include "audio/Tags.h"

#include <sys/stat.h>
#include <taglib/aifffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <array>
#include <cctype>
#include <utility>

namespace tamberlo::audio {

namespace {

struct TagValues {
    std::string title, artist, album, genre, year;
};

std::string Utf8(const TagLib::String& s) {
    return s.to8Bit(true);
}

std::string FirstProperty(const TagLib::PropertyMap& props, const char* key) {
    const auto it = props.find(key);
    if (it == props.end() || it->second.isEmpty()) return {};
    return Utf8(it->second.front());
}

// A date such as "2004-05-01" stands for its year; anything else is kept as written.
std::string YearOf(const std::string& date) {
    if (date.size() > 4 && std::isdigit(static_cast<unsigned char>(date[0])) &&
        std::isdigit(static_cast<unsigned char>(date[3])) && date[4] == '-')
        return date.substr(0, 4);
    return date;
}

void FillMissing(TagValues& v, const TagLib::Tag* tag) {
    if (tag == nullptr) return;
    if (v.title.empty()) v.title = Utf8(tag->title());
    if (v.artist.empty()) v.artist = Utf8(tag->artist());
    if (v.album.empty()) v.album = Utf8(tag->album());
    if (v.genre.empty()) v.genre = Utf8(tag->genre());
    if (v.year.empty() && tag->year() != 0) v.year = std::to_string(tag->year());
}

// TagLib picks a file's type by its name, and a dropped file may be named for another type.
TagLib::File* OpenByContent(const std::string& path, Container kind) {
    const char* p = path.c_str();
    switch (kind) {
        case Container::kMpeg:
            return new TagLib::MPEG::File(p, false);
        case Container::kWav:
            return new TagLib::RIFF::WAV::File(p, false);
        case Container::kAiff:
            return new TagLib::RIFF::AIFF::File(p, false);
        case Container::kFlac:
            return new TagLib::FLAC::File(p, false);
        case Container::kOggVorbis:
            return new TagLib::Ogg::Vorbis::File(p, false);
        case Container::kOggOpus:
            return new TagLib::Ogg::Opus::File(p, false);
        case Container::kUnknown:
            break;
    }
    return nullptr;
}

TagValues ReadValues(const std::string& path, Container kind) {
    TagValues v;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return v;
    // The type the decoder found in the content decides. A kind it does not know (CAF, AU,
    // W64, ...) carries no tags TagLib reads, and letting TagLib choose by the name or the
    // content would hand the file to parsers for types no decoder plays (ASF, MP4, APE,
    // tracker modules, ...), where damaged input reaches faults of TagLib's own.
    TagLib::File* const f = OpenByContent(path, kind);
    if (f == nullptr) return v;
    const TagLib::FileRef ref(f);  // takes ownership
    if (ref.file() == nullptr || !ref.file()->isValid()) return v;
    const TagLib::PropertyMap props = ref.file()->properties();
    v.title = FirstProperty(props, "TITLE");
    v.artist = FirstProperty(props, "ARTIST");
    v.album = FirstProperty(props, "ALBUM");
    v.genre = FirstProperty(props, "GENRE");
    v.year = YearOf(FirstProperty(props, "DATE"));
    FillMissing(v, ref.tag());
    // The generic tag of a WAV file is its ID3v2 chunk only; the RIFF INFO list is separate.
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(ref.file())) {
        if (wav->hasInfoTag()) FillMissing(v, wav->InfoTag());
    }
    return v;
}

}  // namespace

std::string FormatTags(const std::string& path, Container kind, const std::string& format) {
    TagValues v;
    try {
        if (format.find('%') != std::string::npos) v = ReadValues(path, kind);
    } catch (...) {
        v = TagValues{};  // unreadable tags read as absent
    }
    const std::array<std::pair<const char*, const std::string*>, 5> codes{{
        {"%TITL", &v.title},
        {"%ARTI", &v.artist},
        {"%ALBM", &v.album},
        {"%GNRE", &v.genre},
        {"%YEAR", &v.year},
    }};
    std::string out;
    out.reserve(format.size());
    for (std::size_t i = 0; i < format.size();) {
        bool replaced = false;
        if (format[i] == '%') {
            for (const auto& [code, value] : codes) {
                if (format.compare(i, 5, code) == 0) {
                    out += *value;
                    i += 5;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += format[i++];
    }
    return out;
}

}  // namespace tamberlo::audio
