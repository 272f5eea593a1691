// SPDX-License-Identifier: MIT
#ifndef FOURTH_ASCII_H_
#define FOURTH_ASCII_H_

// The white space a count may follow: blank, \t, \n, \v, \f and \r, the
// white space of the POSIX locale, whatever locale the process runs in.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

#endif  // FOURTH_ASCII_H_
