#pragma once

// Result codes of every fallible operation. The numbers are fixed: they are stored
// in files, sent to peers and published to scripts under these names.
#define OV_ERROR_LIST(X)             \
	X(OK)                            \
	X(FAILED)                        \
	X(ERR_UNAVAILABLE)               \
	X(ERR_UNCONFIGURED)              \
	X(ERR_UNAUTHORIZED)              \
	X(ERR_PARAMETER_RANGE_ERROR)     \
	X(ERR_OUT_OF_MEMORY)             \
	X(ERR_FILE_NOT_FOUND)            \
	X(ERR_FILE_BAD_DRIVE)            \
	X(ERR_FILE_BAD_PATH)             \
	X(ERR_FILE_NO_PERMISSION)        \
	X(ERR_FILE_ALREADY_IN_USE)       \
	X(ERR_FILE_CANT_OPEN)            \
	X(ERR_FILE_CANT_WRITE)           \
	X(ERR_FILE_CANT_READ)            \
	X(ERR_FILE_UNRECOGNIZED)         \
	X(ERR_FILE_CORRUPT)              \
	X(ERR_FILE_MISSING_DEPENDENCIES) \
	X(ERR_FILE_EOF)                  \
	X(ERR_CANT_OPEN)                 \
	X(ERR_CANT_CREATE)               \
	X(ERR_QUERY_FAILED)              \
	X(ERR_ALREADY_IN_USE)            \
	X(ERR_LOCKED)                    \
	X(ERR_TIMEOUT)                   \
	X(ERR_CANT_CONNECT)              \
	X(ERR_CANT_RESOLVE)              \
	X(ERR_CONNECTION_ERROR)          \
	X(ERR_CANT_ACQUIRE_RESOURCE)     \
	X(ERR_CANT_FORK)                 \
	X(ERR_INVALID_DATA)              \
	X(ERR_INVALID_PARAMETER)         \
	X(ERR_ALREADY_EXISTS)            \
	X(ERR_DOES_NOT_EXIST)            \
	X(ERR_DATABASE_CANT_READ)        \
	X(ERR_DATABASE_CANT_WRITE)       \
	X(ERR_COMPILATION_FAILED)        \
	X(ERR_METHOD_NOT_FOUND)          \
	X(ERR_LINK_FAILED)               \
	X(ERR_SCRIPT_FAILED)             \
	X(ERR_CYCLIC_LINK)               \
	X(ERR_INVALID_DECLARATION)       \
	X(ERR_DUPLICATE_SYMBOL)          \
	X(ERR_PARSE_ERROR)               \
	X(ERR_BUSY)                      \
	X(ERR_SKIP)                      \
	X(ERR_HELP)                      \
	X(ERR_BUG)                       \
	X(ERR_PRINTER_ON_FIRE)

// The underlying type is fixed so that any number a script or data hands in converts
// to a valid value: without one, a number outside the list is undefined behaviour.
enum Error : int {
#define OV_ERROR_ENUM(m_name) m_name,
	OV_ERROR_LIST(OV_ERROR_ENUM)
#undef OV_ERROR_ENUM
		ERR_MAX
};

// The enumerator's name ("ERR_FILE_NOT_FOUND"), or "" outside the table.
const char *error_get_name(int p_error);
