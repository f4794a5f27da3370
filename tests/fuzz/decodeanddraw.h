#pragma once

#include <cstddef>
#include <cstdint>

#include "core/indexsettings.h"

// What the fuzzer and the replay tests feed every input through: decode it as
// a picture file's bytes, named as a file of `format`, with that format's
// reader taken, and draw it into a cell, as a run does. Returns normally for
// every input, good or damaged; anything else is a finding.
void decodeAndDraw(const std::uint8_t *data, std::size_t size,
                   varnello::PictureFormat format = varnello::PictureFormat::Jpeg);
