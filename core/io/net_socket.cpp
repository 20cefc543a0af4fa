/*
 * Creates sockets through a replaceable factory pointer; with none installed, create() prints an
 * error and returns null.
 */
#include "core/io/net_socket.h"

NetSocket *(*NetSocket::_create)() = nullptr;

NetSocket *NetSocket::create() {
	if (_create) {
		return _create();
	}
	ERR_PRINT("Unable to create network socket, platform not supported");
	return nullptr;
}
