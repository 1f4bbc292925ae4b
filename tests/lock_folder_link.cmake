# SPDX-License-Identifier: GPL-3.0-or-later
# Makes FOLDER/target and FOLDER/link, a symbolic link to it, for the lock's case of a folder
# that is a link: Wine cannot make a junction, but shows a host's link to a folder as one.
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER}/target)
file(CREATE_LINK target ${FOLDER}/link SYMBOLIC)
