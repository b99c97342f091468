#pragma once
// Makes the class ConfigRoot reachable through CoCreateInstance inside a test program, as
// the registered component makes it in the programs: a class object of the program that
// creates documents with CreateConfigRoot (ptz_config).
//
// The class is registered before the first test runs.
// Knobs: RegisterConfigRootClass() (idempotent) and RevokeConfigRootClass(), which lets a
// test see what happens when the document object cannot be created.

void RegisterConfigRootClass();
void RevokeConfigRootClass();
