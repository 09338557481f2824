#pragma once
// The program's fixed configuration: identity, version, the one window, the page security
// policy and the self-update settings. Compiled in; nothing is read at run time.

#include <string_view>

namespace zelto::shell {

inline constexpr std::string_view kProductName = "Zelto";
inline constexpr std::string_view kVersion = "0.3.0";
inline constexpr std::string_view kIdentifier = "com.kestrova.zelto.desktop";
inline constexpr std::string_view kDescription =
    "Zelto Desktop: offline JAMB and WAEC practice, for one student or a school centre";

inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowPage = "index.html";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 1024;
inline constexpr int kWindowMinHeight = 680;

// The learner server's preferred port; the core takes the next free one up to 8099.
inline constexpr unsigned kServerPort = 8080;

// The page security policy of every page served from the program's assets; the window layer
// adds the script hashes of the embedded bundle to script-src.
inline constexpr std::string_view kPageSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
    "http://127.0.0.1:* https: data: blob:; font-src 'self' data:; connect-src 'self' "
    "http://127.0.0.1:* ipc: http://ipc.localhost; frame-src 'none'; object-src 'none'";

// The link opener's pattern: anchored at the start of the address.
inline constexpr std::string_view kLinkPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// The self-update platform key of this build: the system and the processor it was built for.
#if defined(__x86_64__)
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kUpdatePlatform = "linux-aarch64";
#else
#error "no self-update platform key for this processor"
#endif

// The program's file inside the release's Debian package, which the in-place update takes out.
inline constexpr std::string_view kPackagedProgram = "usr/bin/zelto-desktop";

}  // namespace zelto::shell
