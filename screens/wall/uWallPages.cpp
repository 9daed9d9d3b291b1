/*
 * Holds the installed pages in one global pointer, null until SetWallPages.
 */
#include "uWallPages.h"

namespace {
IWallPages* gPages = nullptr;
}

IWallPages* WallPages()
{
    return gPages;
}

void SetWallPages(IWallPages* pages)
{
    gPages = pages;
}
