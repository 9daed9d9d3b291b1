#pragma once
// Helper routines shared by the screens and the core services. None of them keeps state
// between calls; all may be called from any thread unless noted.
#include <QString>

// n characters: for each, a class (lower-case letter, upper-case letter, digit) is drawn
// with equal chance, then a member of the class; from the system's secure random source.
QString RandomString(int n);
