#include "support.h"

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <random>
#include <stdexcept>

namespace audiotest {

std::string Fixture(const std::string& name) {
    return std::string(TAMBERLO_AUDIO_FIXTURES) + "/" + name;
}

ScratchDir::ScratchDir() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("tamberlo-audio-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

Pcm ReadReference(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) throw std::runtime_error("reference unreadable: " + path);
    Pcm p;
    p.rate = info.samplerate;
    p.chans = info.channels;
    std::vector<std::int16_t> buf(4096 * info.channels);
    sf_count_t n;
    while ((n = sf_readf_short(f, buf.data(), 4096)) > 0)
        p.samples.insert(p.samples.end(), buf.begin(), buf.begin() + n * info.channels);
    sf_close(f);
    return p;
}

const Pcm& Source() {
    static const Pcm pcm = ReadReference(Fixture("stereo.wav"));
    return pcm;
}

void WriteFloatWav(const std::string& path, int rate, int chans, const std::vector<float>& v,
                   int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = chans;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    // Values beyond full scale must reach the file as they are.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    sf_write_float(f, v.data(), static_cast<sf_count_t>(v.size()));
    sf_close(f);
}

void WriteShortFile(const std::string& path, int rate, int chans,
                    const std::vector<std::int16_t>& s, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = chans;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    const sf_count_t n = static_cast<sf_count_t>(s.size());
    const sf_count_t written = sf_write_short(f, s.data(), n);
    sf_close(f);
    if (written != n) throw std::runtime_error("short write to " + path);
}

HSTREAM OpenDecode(const std::string& path) {
    return BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE);
}

std::vector<std::int16_t> PullAll(DWORD handle, DWORD block) {
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> buf(block / 2);
    for (int guard = 0; guard < 1000000; ++guard) {
        const DWORD got = BASS_ChannelGetData(handle, buf.data(), block);
        if (got == BASS_DWORD_ERROR || got == 0) break;
        if (got > block) throw std::runtime_error("GetData delivered more than asked");
        out.insert(out.end(), buf.begin(), buf.begin() + got / 2);
    }
    return out;
}

std::vector<double> ChannelOf(const std::vector<std::int16_t>& s, int chans, int ch) {
    std::vector<double> out;
    out.reserve(s.size() / chans);
    for (std::size_t i = ch; i < s.size(); i += chans) out.push_back(s[i]);
    return out;
}

Alignment Align(const std::vector<double>& a, const std::vector<double>& b, long maxLag) {
    Alignment best{0, -2.0};
    for (long lag = -maxLag; lag <= maxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (long i = 0; i < static_cast<long>(a.size()); ++i) {
            const long j = i + lag;
            if (j < 0 || j >= static_cast<long>(b.size())) continue;
            ab += a[i] * b[j];
            aa += a[i] * a[i];
            bb += b[j] * b[j];
        }
        const double c = (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : 0.0;
        if (c > best.correlation) best = {lag, c};
    }
    return best;
}

double PeakFrequency(const std::vector<double>& x, int rate, double lo, double hi) {
    double bestF = 0, bestP = -1;
    const double n = static_cast<double>(x.size());
    for (double f = lo; f <= hi; f += 1.0) {
        double re = 0, im = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);  // Hann
            re += w * x[i] * std::cos(2 * M_PI * f * i / rate);
            im -= w * x[i] * std::sin(2 * M_PI * f * i / rate);
        }
        const double p = re * re + im * im;
        if (p > bestP) {
            bestP = p;
            bestF = f;
        }
    }
    return bestF;
}

}  // namespace audiotest
