// Whether the machine has a GPU that the system's GL can drive.
#pragma once

#include <string>

namespace norvu::platform {

// True when `dri_dir` holds a DRM device node (renderD*, card*). Without one,
// Mesa's GL is a software rasteriser that runs on the CPU.
bool has_gpu_device(const std::string& dri_dir = "/dev/dri");

}  // namespace norvu::platform
