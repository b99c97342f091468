#pragma once
// Which connection types each camera type works over: the types the camera's Basic page
// offers, and the rule the file's records are checked against.
//
// Threads: any thread; a pure function.

#include <vector>

// The connection types offered for a camera type, in type order; none for type 43 and
// for a type outside 0..48.
std::vector<int> OfferedConnections(int camType);
