# SPDX-License-Identifier: MIT
# Run by CPack (CPACK_POST_BUILD_SCRIPTS) on the packages it has made.
#
# CPack gives each member of a .deb's ar archive (debian-binary, control.tar,
# data.tar) the mode of its scratch file, and so the builder's umask: two
# builds of one commit differ when their umasks do. This rewrites each member
# header's mode field as dpkg-deb writes it, 100644, leaving every other
# byte alone. Perl is part of every Debian system (perl-base).

find_program(PERL_EXECUTABLE perl REQUIRED)
set(fix_modes [[
use strict;
my ($path) = @ARGV;
open(my $deb, '+<:raw', $path) or die "$path: $!\n";
my $magic;
read($deb, $magic, 8) == 8 && $magic eq "!<arch>\n" or die "$path: not an ar archive\n";
my $offset = 8;
# Each member: a 60-byte header (name 16, mtime 12, uid 6, gid 6, mode 8,
# size 10, "`\n"), then its data, padded to an even length.
while (read($deb, my $header, 60) == 60) {
  substr($header, 58, 2) eq "`\n" or die "$path: bad member header at $offset\n";
  seek($deb, $offset + 40, 0) or die;
  print $deb sprintf('%-8s', '100644');
  my $size = substr($header, 48, 10) + 0;
  $offset += 60 + $size + ($size & 1);
  seek($deb, $offset, 0) or die;
}
close($deb) or die "$path: $!\n";
]])
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    execute_process(COMMAND "${PERL_EXECUTABLE}" -e "${fix_modes}" "${package}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
