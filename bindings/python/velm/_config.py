# Where the libraries are. The build and the install write their own copy of this file with the
# paths they know; from the source tree, VELM_COM_LIBRARY and VELM_LIBRARY or the loader's
# search find them.
COM_LIBRARY = None
LIBRARY = None
