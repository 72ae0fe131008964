#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

// Compiles a number format code (UTF-8) and renders a spread of numbers, in
// both date systems, and a text with it, as the readers will. Returns the
// length of the longest text rendered: however odd the code, it must stay
// small, and compiling and rendering must never crash or hang.
qsizetype renderNumberFormat(const uint8_t *data, size_t size);

// The libFuzzer entry point: the rendering above, always 0.
int fuzzNumberFormat(const uint8_t *data, size_t size);
