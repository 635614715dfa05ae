// The stop signals (SIGINT, SIGTERM, SIGHUP): the first one asks every job to
// stop; later ones change nothing.
#pragma once

namespace plenart::cli {

void CatchStopSignals();
// The first stop signal caught, or 0. Safe to read from any thread.
int StopSignal();
bool StopRequested();
const char* SignalName(int signal);

}  // namespace plenart::cli
