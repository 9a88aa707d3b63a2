// Whole-number nearest upscaling of 32-bit pixels, for the software present.
//
// replicateRow writes each of `count` source pixels `scale` times in a row
// (count x scale pixels); upscale turns each pixel of a width x height block
// into a scale x scale block. Strides count pixels. The kernels (portable,
// SSE2, AVX2) give bit-identical results; the widest one the CPU runs is
// chosen once, at the first call, not at build time.
// Threads: any; nothing is shared but the kernel choice, made once. Arguments
// are trusted: scale >= 1, buffers large enough, source and destination
// apart.
#pragma once

#include <cstdint>

namespace vok::platform {

enum class UpscaleKernel { portable, sse2, avx2 };

// The widest kernel this CPU runs.
UpscaleKernel bestUpscaleKernel();
// Whether this CPU runs the kernel.
bool upscaleKernelRuns(UpscaleKernel kernel);
const char* upscaleKernelName(UpscaleKernel kernel);

void replicateRow(const std::uint32_t* src, int count, int scale, std::uint32_t* dst);
void replicateRowWith(UpscaleKernel kernel, const std::uint32_t* src, int count, int scale, std::uint32_t* dst);

void upscale(const std::uint32_t* src, int srcStride, int width, int height, int scale, std::uint32_t* dst,
             int dstStride);
void upscaleWith(UpscaleKernel kernel, const std::uint32_t* src, int srcStride, int width, int height, int scale,
                 std::uint32_t* dst, int dstStride);

}  // namespace vok::platform
