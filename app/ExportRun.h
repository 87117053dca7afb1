// Whether an export run is under way. The run pumps the event queue between blocks, so input
// can reach controls beneath its overlay; the handlers that would pull the streams out from
// under it (a second export, Play) ask this first. UI thread only.
#pragma once

bool ExportRunning();
