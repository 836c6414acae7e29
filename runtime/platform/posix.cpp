// The Linux side of the platform layer: names are bytes, passed on as they are.
#include "runtime/platform/platform.h"

namespace corvane::platform {

std::FILE* OpenForWriting(const char* utf8Name) { return std::fopen(utf8Name, "wb"); }

}  // namespace corvane::platform
