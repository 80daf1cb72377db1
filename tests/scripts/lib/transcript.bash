# The README's walk-through transcript, split for the scripts that run it
# (sourced, not a test of its own).
#   transcript_split <source dir> <build dir> <work dir>
# writes into <work dir>:
#   transcript  the lines between the markers, without the code fence, its
#               folder under /tmp moved into <work dir> (a private one), so
#               that runs at once, or one after a run as another user, do
#               not meet there
#   commands    the commands (the lines after "$ "), one a line, with the
#               build folder of this run for the one the README names
#   expected    the other lines: what the commands print
transcript_split() {
  local src=$1 build=$2 work=$3
  sed -n '/<!-- walkthrough:begin -->/,/<!-- walkthrough:end -->/p' "$src/README.md" |
    grep -v -e '^<!--' -e '^```' | sed "s|/tmp/vywalk|$work/vywalk|g" > "$work/transcript"
  sed -n 's/^\$ //p' "$work/transcript" | sed "s|\$PWD/build/default|$build|g" > "$work/commands"
  grep -v '^\$ ' "$work/transcript" > "$work/expected"
  [ -s "$work/commands" ] || { echo "README.md: no walk-through between the markers"; return 1; }
}
