// The maker's web host and what the program reaches there.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kMakerHost = "http://tamberlo.example";
inline constexpr std::string_view kMakerSitePath = "/";
inline constexpr std::string_view kOnlineManualPath = "/onlinemanual/tamberlo/r01/manual.html";
inline constexpr std::string_view kMessageServicePath = "/cgi-bin/Quillnote/message.cgi";

// The code the message service expects with every message (8 lowercase letters and digits).
inline constexpr std::string_view kMessageAccessCode = "k7q2m9xa";

// The product as it names itself to the message service.
inline constexpr std::string_view kProductString = "Tamberlo 1.01";

inline std::string MakerSiteUrl() {
    return std::string(kMakerHost) + std::string(kMakerSitePath);
}
inline std::string OnlineManualUrl() {
    return std::string(kMakerHost) + std::string(kOnlineManualPath);
}
inline std::string MessageServiceUrl() {
    return std::string(kMakerHost) + std::string(kMessageServicePath);
}
