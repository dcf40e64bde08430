# The environment of every Wine call of ours, for the prefix named by WINEPREFIX (sourced).
export WINEARCH=win64
# What Wine makes is the user's alone: the wineserver creates the files, with its umask, and one
# of them announces the page host's addresses, which carry the pages' tokens.
umask 077
# Wine links the user's desktop and documents folders into HOME: give the prefix a home of its
# own so that nothing a test or the demo does lands in the real one.
export HOME="$WINEPREFIX-home"
mkdir -p "$HOME"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
