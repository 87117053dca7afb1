#include "app/engine/MainWindowState.h"

#include <algorithm>

TVRParams VRParams;

TMainWindowState* Form1 = nullptr;
TMemoryQueue* PrevInputQueue = nullptr;
TMemoryQueue* PrevOutputQueue = nullptr;
TMemoryStream* LisaStream = nullptr;
std::mutex* LisaLock = nullptr;
DWORD dwPushStream = 0;
DWORD dwEncoder = 0;

TMainWindowState::TMainWindowState() {
    // The reduction relies on these: no weighting, no count test, no smoothing, and an
    // inverse that scales by 1/N only.
    for (TWaveFFT* c : {&WaveFFT1, &WaveFFT2}) {
        c->SetCount(2);
        c->SetSamplingRate(44100.0);
        c->SetWindowType(TWindowType::wtRECTANGULAR);
        c->SetRadix(0);
    }
    WaveIFFT1.SetCount(2);
    WaveIFFT2.SetCount(2);
}

TMainWindowState::~TMainWindowState() = default;

std::string TagValue(const std::vector<std::string>& Lines, std::string_view Name) {
    // ASCII only, independent of the process locale (Qt switches it to the user's).
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const auto same = [&](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [&](char x, char y) { return lower(x) == lower(y); });
    };
    for (const std::string& line : Lines) {
        const std::size_t sep = line.find(kTagSeparator);
        if (sep == std::string::npos) continue;
        if (same(std::string_view(line).substr(0, sep), Name)) return line.substr(sep + 1);
    }
    return {};
}
