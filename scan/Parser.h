// The scanner output parser: turns the scanner's output, fed in chunks from its
// pipe, into progress, status-bar text, version values, result rows and statuses.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "RunSummary.h"

// One archive on the way down to the current object.
struct TreeItem {
  TreeItem(std::string object_text, std::string status_text)
      : object(std::move(object_text)), status(std::move(status_text)) {}
  GtkTreeIter iter = {};  // valid once the archive's row has been added
  std::string object;
  std::string status;
};

// Forgets what an earlier run left unfinished (half a line, the archive chain): a new
// run's output starts afresh.
void ParserReset();

// What the current run's output said so far, for the line that sums it up.
RunTally& CurrentRunTally();

// Feeds received bytes of scanner output. Always 0.
int ParserWrite(const char* data, int size);

// Shows the latest progress and status-bar text now. The parser otherwise puts them
// on screen at most once per display frame, however many lines arrive.
void ParserFlushDisplay();

