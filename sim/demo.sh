#!/bin/sh
# make demo: sets up the demo scenario in the build tree's prefix and runs the
# host program against it.
set -eu
build=$1
echo "demo: nothing to show yet"
