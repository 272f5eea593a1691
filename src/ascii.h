// SPDX-License-Identifier: MIT
#ifndef FOURTH_ASCII_H_
#define FOURTH_ASCII_H_

// The white space a count may follow: blank, \t, \n, \v, \f and \r, the
// white space of the POSIX locale, whatever locale the process runs in.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

#endif  // FOURTH_ASCII_H_
