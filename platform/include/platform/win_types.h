// Basic Windows-style types shared by the platform layer and its callers. BOOL, TRUE and FALSE
// are the class library's (one definition for the whole program).
#pragma once

#include <ptlib/object.h>

#include <cstdint>

typedef unsigned int UINT;
