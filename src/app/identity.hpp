// Compiled-in identity of the application.
#pragma once

namespace norvu {

// Each constant is inline constexpr, so every file that includes this header shares one definition
// without a separate source file.
inline constexpr const char* kProductName = "Norvu";
inline constexpr const char* kVersion = "0.1.4";
inline constexpr const char* kBundleIdentifier = "com.kestrelmoorlab.norvu";
inline constexpr const char* kDescription = "Norvu - AI-powered note taking";
inline constexpr const char* kAuthors = "Kestrelmoorlab";
inline constexpr const char* kPackageName = "norvu-app";
inline constexpr const char* kUrlScheme = "norvu";

}  // namespace norvu
