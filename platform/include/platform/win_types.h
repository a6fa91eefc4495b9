// Basic Windows-style types shared by the platform layer and its callers.
//
// BOOL is an int with TRUE 1 and FALSE 0, as the class library has it; the definitions are
// guarded so that either header may come first.
#pragma once

typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef unsigned int UINT;
