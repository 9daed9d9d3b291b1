#pragma once
// The pieces of the poster wall's list: its geometry, the model of the posters on the
// wall, the delegate that paints one poster ("MovieItemStyle"), the list view, and the
// bounded cache of decoded poster pictures with the workers that fetch and decode them.
#include "uPosterCache.h"
#include "uPosterDelegate.h"
#include "uPosterGeometry.h"
#include "uPosterListView.h"
#include "uPosterModel.h"
#include "uPosterWorkers.h"
