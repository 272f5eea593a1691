// SPDX-License-Identifier: MIT
#include "syscall_filter.h"
