#pragma once
// What the library's C++ and C interfaces share: a plan's samples, and its
// whole WAV file, placed straight into the caller's memory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "render/tone_plan.h"
#include "tonerender/tonerender.h"

namespace tonerender {

// `count` bytes as a size that memory can hold; std::bad_alloc when no
// buffer of that many bytes can exist here (a 32-bit address space).
std::size_t BufferSize(std::uint64_t count);

// Renders the plan's samples, little-endian, into `out`, which holds
// 2 * PlanSampleCount(plan) bytes: the fast render (render/render.h) renders
// the tones in order of first use, and each run is copied as soon as it is
// rendered, as the program writes them. With a `progress`, calls it on this thread
// with units counted as RenderProgress says, `before` units (the header)
// being done already; the last call has done == total.
void WriteSamples(const TonePlan& plan, std::span<std::uint8_t> out, std::uint64_t before,
                  const RenderProgress* progress);

// The plan's whole WAV file, as the program writes it when no older file
// stands at its path, into `out`, which holds PlanWavSize(plan) bytes;
// `progress` as for WriteSamples, the header counted as done.
void WriteWavFile(const TonePlan& plan, std::span<std::uint8_t> out, const RenderProgress* progress);

// WriteWavFile into memory that `grow` gives for PlanWavSize(plan) bytes
// (it makes room for at least that many and returns where they start, or
// throws std::bad_alloc); returns that size.
std::size_t WriteWavInto(const TonePlan& plan, const std::function<std::uint8_t*(std::size_t)>& grow);

}  // namespace tonerender
