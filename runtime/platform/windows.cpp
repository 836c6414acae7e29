// The Windows side of the platform layer.
#include "runtime/platform/platform.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace corvane::platform {

std::FILE* OpenForWriting(const char* utf8Name) {
    // Invalid UTF-8 is refused rather than replaced, so no other file than
    // the one named is ever created.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Name, -1, nullptr, 0);
    if (length <= 0) return nullptr;
    std::vector<wchar_t> wideName(static_cast<std::size_t>(length));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Name, -1, wideName.data(), length) != length) {
        return nullptr;
    }
    return _wfopen(wideName.data(), L"wb");
}

}  // namespace corvane::platform
