#pragma once
// The search benchmarks' one registry: a fresh one with the moniker server's net moniker
// class served in process, so reply monikers parse with the code being measured. Made on
// first use and kept for the program; false when the class could not be served.

bool SearchMonikersServed();
