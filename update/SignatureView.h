// The main window's line on the virus signatures: how many, from which bases, how
// old, with a warning icon when they do not protect (only the test signature, a base
// that cannot be read, old signatures) and an Update button beside it.
#pragma once

#include <glade/glade.h>

// Looks up "SignatureIcon" and "SignatureLabel" in the main window.
void InitSignatureView(GladeXML* xml);
// Reads the bases the settings name and shows their state.
void RefreshSignatureView();
