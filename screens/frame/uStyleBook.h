#pragma once
// The style book of the main window: one style sheet for every screen. Screens name the
// style an element takes in its dynamic property "styleLookup" (or select by object
// name); the colours of the palette appear in it as "@name" tokens.
#include <QString>

// The text of the style book, with the palette's colours filled in.
QString StyleBookText();
