// The GUID of each deliverable. The libraries compare the host's fmuGUID with
// these, and the generated model descriptions carry the same texts.
#pragma once

namespace corvane::guids {

inline constexpr const char* kJ1ModelExchange = "{8c4e810f-3df3-4a00-8276-176fa3c9f000}";
inline constexpr const char* kJ1CoSimulation = "{8c4e810f-3df3-4a00-8276-176fa3c9f001}";
inline constexpr const char* kSD1ModelExchange = "{5f2a6b0e-91c4-4d7e-a1b3-0c9e3d2f7a10}";
inline constexpr const char* kSD1CoSimulation = "{5f2a6b0e-91c4-4d7e-a1b3-0c9e3d2f7a11}";

}  // namespace corvane::guids
