#pragma once
// The text form of one registry root's file: UTF-8, one line per key or value.
//
//   # HKEY_CURRENT_USER
//   qvregistry 1
//   next-id 5
//   key 2 "Software"
//   key 3 "Software" "Quorvel"
//   value "" sz "default value"
//   value "Path" expand_sz "%HOME%\\bin"
//   value "Hosts" multi_sz "cam1" "cam2"
//   value "lang" dword 0x00000409
//   value "Big" qword 0x0000000100000000
//   value "Blob" binary 00ff7f
//   value "Odd" type:5 0a000000
//   end
//
// A key line gives the key's id and its full path, one quoted name per level; a parent
// comes before its children, and `key 1` (the root itself) appears only when the root
// has values. Value lines belong to the key line above them. Quoted text escapes the
// quote, the backslash, \n, \r and \t with a backslash, other control characters as
// \xHH and unpaired surrogates as \uHHHH.
// `end` closes the file, so a cut-off file is recognised. Lines starting with # and
// blank lines are ignored.

#include <string>
#include <string_view>

#include "platform/registry/regtree.h"

std::string SerializeTree(const RegTree& tree, std::string_view title);
// Rebuilds a tree; false with a message naming the line when the text is not a valid
// registry file (the tree is then unusable).
bool ParseTree(std::string_view text, RegTree& tree, std::string& error);
