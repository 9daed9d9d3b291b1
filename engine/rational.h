#pragma once
// Rational numbers as the engine passes them around.
#include <cstdint>

struct TAVRational {
    int32_t num = 0;
    int32_t den = 1;
};

// A rational from numerator and denominator.
TAVRational make_rational(int32_t num, int32_t den);
// numerator / denominator as a double.
double rational_to_double(TAVRational r);
