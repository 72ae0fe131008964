/*
 * Hands each libFuzzer input to fuzzNumberFormat.
 */
#include "fuzz/FuzzNumberFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzzNumberFormat(data, size);
}
