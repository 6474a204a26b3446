# Installation of the tool, the data folders and the package files.
