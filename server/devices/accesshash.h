#pragma once
// The password proof lives with the code the client shares (server/shared/accesshash.h).
#include "server/shared/accesshash.h"
