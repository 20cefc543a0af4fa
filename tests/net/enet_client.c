/*
 * A multiplayer client written against the system's ENet library, not through the
 * engine: every packet it sends is built here byte by byte from the wire format,
 * so the engine's server is checked from the outside.
 *
 *   enet_client wire HOST PORT
 *       Conformance run against the test server (tests/net/net_host.cpp or a
 *       server project with the same nodes): connect data, system messages, path
 *       announce/confirm in both directions, calls and sets in every mode, relays
 *       between two clients, forged senders and malformed packets. Prints one
 *       "ok -" or "not ok -" line per check; exits 1 when any failed.
 *
 *   enet_client load HOST PORT CLIENTS SECONDS HZ
 *       CLIENTS connections from this one process, each sending one reliable and
 *       one unreliable call per tick at HZ for SECONDS, then asking the server
 *       what arrived. Prints "LOAD ..." summary lines; exits 1 when a reliable
 *       call was lost, duplicated or reordered, or the server stopped answering.
 *
 *   enet_client idle HOST PORT ID SECONDS
 *       Connects with the given id and prints the system messages it receives
 *       ("ADD id", "REMOVE id") until SECONDS have passed or the server goes.
 *
 * With ENET_CLIENT_RANGE_CODER set in the environment every connection
 * compresses with the library's range coder (the server must too).
 */

#include <enet/enet.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define CH_SYSTEM 0
#define CH_RELIABLE 1
#define CH_UNRELIABLE 2
#define CHANNELS 3

#define CMD_CALL 0
#define CMD_SET 1
#define CMD_ANNOUNCE 2
#define CMD_CONFIRM 3
#define CMD_RAW 4

#define FULL_PATH 0x80000000u

/* ---- byte buffers and the value encoding ---- */

typedef struct {
	uint8_t *data;
	size_t len;
	size_t cap;
} Buf;

static void buf_reserve(Buf *b, size_t n) {
	if (b->len + n <= b->cap) {
		return;
	}
	size_t cap = b->cap ? b->cap : 64;
	while (cap < b->len + n) {
		cap *= 2;
	}
	b->data = realloc(b->data, cap);
	if (!b->data) {
		fprintf(stderr, "out of memory\n");
		exit(2);
	}
	b->cap = cap;
}

static void put_bytes(Buf *b, const void *p, size_t n) {
	if (n == 0) {
		return;
	}
	buf_reserve(b, n);
	memcpy(b->data + b->len, p, n);
	b->len += n;
}

static void put_u8(Buf *b, uint8_t v) {
	put_bytes(b, &v, 1);
}

static void put_u32(Buf *b, uint32_t v) {
	uint8_t le[4] = { (uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24) };
	put_bytes(b, le, 4);
}

static void set_u32(Buf *b, size_t at, uint32_t v) {
	b->data[at] = (uint8_t)v;
	b->data[at + 1] = (uint8_t)(v >> 8);
	b->data[at + 2] = (uint8_t)(v >> 16);
	b->data[at + 3] = (uint8_t)(v >> 24);
}

static uint32_t get_u32(const uint8_t *p) {
	return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* Zero-ended text, as names and paths travel. */
static void put_cstr(Buf *b, const char *s) {
	put_bytes(b, s, strlen(s) + 1);
}

/* Encoded values: a 4-byte header with the type number, then the payload. */
static void put_var_int(Buf *b, int32_t v) {
	put_u32(b, 2);
	put_u32(b, (uint32_t)v);
}

static void put_var_string(Buf *b, const char *s) {
	size_t n = strlen(s);
	static const uint8_t zero[4] = { 0, 0, 0, 0 };
	put_u32(b, 4);
	put_u32(b, (uint32_t)n);
	put_bytes(b, s, n);
	put_bytes(b, zero, (4 - n % 4) % 4);
}

static void buf_free(Buf *b) {
	free(b->data);
	b->data = NULL;
	b->len = b->cap = 0;
}

/* A call packet: command, path reference, method, argument count and the
 * arguments already encoded in args. With path != NULL the path is appended and
 * referenced by offset; otherwise path_id is the reference. */
static void build_call(Buf *out, uint8_t cmd, uint32_t path_id, const char *path, const char *method, int argc, const Buf *args) {
	out->len = 0;
	put_u8(out, cmd);
	put_u32(out, path_id);
	put_cstr(out, method);
	if (cmd == CMD_CALL) {
		put_u8(out, (uint8_t)argc);
	}
	if (args && args->len) {
		put_bytes(out, args->data, args->len);
	}
	if (path) {
		set_u32(out, 1, FULL_PATH | (uint32_t)out->len);
		put_cstr(out, path);
	}
}

/* ---- one connection ---- */

#define MAX_PATHS 64
#define MAX_SEEN 64

typedef struct {
	uint32_t source;
	int32_t target;
	int channel;
	uint8_t *payload;
	size_t len;
} Received;

typedef struct {
	ENetHost *host;
	ENetPeer *peer;
	uint32_t id;
	int connected;
	int disconnected;
	/* Paths the server announced to us: id -> text. */
	uint32_t path_ids[MAX_PATHS];
	char *paths[MAX_PATHS];
	int path_count;
	/* System messages seen. */
	uint32_t added[MAX_SEEN];
	int added_count;
	uint32_t removed[MAX_SEEN];
	int removed_count;
	/* Data packets received and not yet taken, oldest first. */
	Received *inbox;
	int inbox_len;
	int inbox_cap;
	int confirms_received;
	int print_system;
} Client;

static double now_ms(void) {
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static void send_packet(Client *c, int channel, uint32_t flags, const void *data, size_t len) {
	ENetPacket *p = enet_packet_create(data, len, flags);
	if (!c->peer || enet_peer_send(c->peer, (enet_uint8)channel, p) < 0) {
		enet_packet_destroy(p);
	}
	enet_host_flush(c->host);
}

/* A multiplayer packet with the 8-byte header (source, target). */
static void send_mp_as(Client *c, uint32_t source, int32_t target, int reliable, const Buf *payload) {
	Buf b = { 0 };
	put_u32(&b, source);
	put_u32(&b, (uint32_t)target);
	put_bytes(&b, payload->data, payload->len);
	send_packet(c, reliable ? CH_RELIABLE : CH_UNRELIABLE, reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED, b.data, b.len);
	buf_free(&b);
}

static void send_mp(Client *c, int32_t target, int reliable, const Buf *payload) {
	send_mp_as(c, c->id, target, reliable, payload);
}

static const char *known_path(Client *c, uint32_t id) {
	for (int i = 0; i < c->path_count; i++) {
		if (c->path_ids[i] == id) {
			return c->paths[i];
		}
	}
	return NULL;
}

static void handle_data(Client *c, int channel, const uint8_t *data, size_t len) {
	if (len < 8) {
		fprintf(stderr, "client %u: short data packet (%zu bytes)\n", c->id, len);
		return;
	}
	const uint32_t source = get_u32(data);
	const int32_t target = (int32_t)get_u32(data + 4);
	const uint8_t *payload = data + 8;
	const size_t plen = len - 8;
	if (plen >= 5 && payload[0] == CMD_ANNOUNCE && c->path_count < MAX_PATHS) {
		/* Remember the path and confirm it to whoever announced it, as the
		 * engine's clients do. */
		const size_t n = strnlen((const char *)payload + 5, plen - 5);
		char *text = malloc(n + 1);
		memcpy(text, payload + 5, n);
		text[n] = 0;
		c->path_ids[c->path_count] = get_u32(payload + 1);
		c->paths[c->path_count] = text;
		c->path_count++;
		Buf conf = { 0 };
		put_u8(&conf, CMD_CONFIRM);
		put_cstr(&conf, text);
		send_mp(c, (int32_t)source, 1, &conf);
		buf_free(&conf);
	}
	if (plen >= 1 && payload[0] == CMD_CONFIRM) {
		c->confirms_received++;
	}
	if (c->inbox_len == c->inbox_cap) {
		c->inbox_cap = c->inbox_cap ? c->inbox_cap * 2 : 64;
		c->inbox = realloc(c->inbox, sizeof(Received) * (size_t)c->inbox_cap);
	}
	Received *r = &c->inbox[c->inbox_len++];
	r->source = source;
	r->target = target;
	r->channel = channel;
	r->len = plen;
	r->payload = malloc(plen ? plen : 1);
	memcpy(r->payload, payload, plen);
}

static void handle_event(Client *c, ENetEvent *ev) {
	switch (ev->type) {
		case ENET_EVENT_TYPE_CONNECT:
			c->connected = 1;
			break;
		case ENET_EVENT_TYPE_DISCONNECT:
			c->connected = 0;
			c->disconnected = 1;
			c->peer = NULL;
			break;
		case ENET_EVENT_TYPE_RECEIVE:
			if (ev->channelID == CH_SYSTEM) {
				if (ev->packet->dataLength == 8) {
					const uint32_t type = get_u32(ev->packet->data);
					const uint32_t id = get_u32(ev->packet->data + 4);
					if (type == 0 && c->added_count < MAX_SEEN) {
						c->added[c->added_count++] = id;
					} else if (type == 1 && c->removed_count < MAX_SEEN) {
						c->removed[c->removed_count++] = id;
					}
					if (c->print_system) {
						printf("%s %u\n", type == 0 ? "ADD" : "REMOVE", id);
						fflush(stdout);
					}
				}
			} else {
				handle_data(c, ev->channelID, ev->packet->data, ev->packet->dataLength);
			}
			enet_packet_destroy(ev->packet);
			break;
		default:
			break;
	}
}

static void pump(Client *c) {
	ENetEvent ev;
	while (c->host && enet_host_service(c->host, &ev, 0) > 0) {
		handle_event(c, &ev);
	}
}

/* Services every client for ms milliseconds. */
static void pump_all(Client **cs, int n, double ms) {
	const double end = now_ms() + ms;
	do {
		for (int i = 0; i < n; i++) {
			pump(cs[i]);
		}
		struct timespec ts = { 0, 1000000 };
		nanosleep(&ts, NULL);
	} while (now_ms() < end);
}

static int client_open(Client *c, const char *host, int port, uint32_t id) {
	memset(c, 0, sizeof(*c));
	c->id = id;
	c->host = enet_host_create(NULL, 1, CHANNELS, 0, 0);
	if (!c->host) {
		fprintf(stderr, "cannot create an ENet host\n");
		return -1;
	}
	if (getenv("ENET_CLIENT_RANGE_CODER") && enet_host_compress_with_range_coder(c->host) != 0) {
		fprintf(stderr, "cannot install the range coder\n");
		return -1;
	}
	ENetAddress addr;
	if (enet_address_set_host(&addr, host) != 0) {
		fprintf(stderr, "cannot resolve %s\n", host);
		return -1;
	}
	addr.port = (enet_uint16)port;
	c->peer = enet_host_connect(c->host, &addr, CHANNELS, id);
	return c->peer ? 0 : -1;
}

static int wait_connected(Client **cs, int n, double ms) {
	const double end = now_ms() + ms;
	for (;;) {
		int all = 1;
		for (int i = 0; i < n; i++) {
			pump(cs[i]);
			all = all && cs[i]->connected;
		}
		if (all) {
			return 1;
		}
		if (now_ms() > end) {
			return 0;
		}
		struct timespec ts = { 0, 1000000 };
		nanosleep(&ts, NULL);
	}
}

static void client_close(Client *c) {
	if (c->peer && c->connected) {
		enet_peer_disconnect(c->peer, 0);
		const double end = now_ms() + 500;
		ENetEvent ev;
		while (now_ms() < end && c->peer) {
			if (enet_host_service(c->host, &ev, 10) > 0) {
				if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
					break;
				}
				if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
					enet_packet_destroy(ev.packet);
				}
			}
		}
	}
	if (c->host) {
		enet_host_destroy(c->host);
	}
	for (int i = 0; i < c->path_count; i++) {
		free(c->paths[i]);
	}
	for (int i = 0; i < c->inbox_len; i++) {
		free(c->inbox[i].payload);
	}
	free(c->inbox);
	memset(c, 0, sizeof(*c));
}

static void drop_inbox(Client *c) {
	for (int i = 0; i < c->inbox_len; i++) {
		free(c->inbox[i].payload);
	}
	c->inbox_len = 0;
}

/* ---- reading the calls the server sends ---- */

typedef struct {
	int valid;
	uint32_t source;
	int by_id;
	uint32_t ref;
	char method[64];
	char path[128];
	int argc;
	int has_int;
	int32_t first_int;
	char first_string[128];
} Call;

/* Parses a call packet; the path is resolved through the paths announced to c. */
static Call parse_call(Client *c, const Received *r) {
	Call call;
	memset(&call, 0, sizeof(call));
	const uint8_t *p = r->payload;
	const size_t n = r->len;
	if (n < 6 || p[0] != CMD_CALL) {
		return call;
	}
	call.source = r->source;
	call.ref = get_u32(p + 1);
	call.by_id = !(call.ref & FULL_PATH);
	size_t name_end = 5;
	while (name_end < n && p[name_end]) {
		name_end++;
	}
	if (name_end >= n || name_end - 5 >= sizeof(call.method)) {
		return call;
	}
	memcpy(call.method, p + 5, name_end - 5);
	size_t ofs = name_end + 1;
	if (ofs >= n) {
		return call;
	}
	call.argc = p[ofs++];
	if (call.argc > 0 && ofs + 8 <= n) {
		const uint32_t type = get_u32(p + ofs) & 0xff;
		if (type == 2) {
			call.has_int = 1;
			call.first_int = (int32_t)get_u32(p + ofs + 4);
		} else if (type == 4) {
			const uint32_t sl = get_u32(p + ofs + 4);
			if (sl < sizeof(call.first_string) && ofs + 8 + sl <= n) {
				memcpy(call.first_string, p + ofs + 8, sl);
			}
		}
	}
	if (call.by_id) {
		const char *known = known_path(c, call.ref);
		if (!known) {
			return call;
		}
		snprintf(call.path, sizeof(call.path), "%s", known);
	} else {
		const size_t at = call.ref & 0x7fffffffu;
		if (at >= n) {
			return call;
		}
		snprintf(call.path, sizeof(call.path), "%.*s", (int)strnlen((const char *)p + at, n - at), (const char *)p + at);
	}
	call.valid = 1;
	return call;
}

/* ---- the conformance run ---- */

static int failures = 0;
static int checks = 0;

static void check(int cond, const char *fmt, ...) {
	va_list ap;
	checks++;
	if (!cond) {
		failures++;
	}
	printf("%s - ", cond ? "ok" : "not ok");
	va_start(ap, fmt);
	vprintf(fmt, ap);
	va_end(ap);
	printf("\n");
	fflush(stdout);
}

static int marker_counter = 1000;

/* A reliable echo through the server; returns 1 once echo_reply(marker) is back.
 * Everything that arrived before it stays in the inbox. Since calls on the
 * reliable channel are processed in order, whatever a packet sent before the
 * echo made the server do has happened by then. */
static int sync_echo(Client *c, Client **others, int n_others, int *r_marker) {
	const int marker = marker_counter++;
	Buf args = { 0 }, pkt = { 0 };
	put_var_int(&args, marker);
	build_call(&pkt, CMD_CALL, 0, "game", "echo", 1, &args);
	send_mp(c, 1, 1, &pkt);
	buf_free(&args);
	buf_free(&pkt);
	if (r_marker) {
		*r_marker = marker;
	}
	const double end = now_ms() + 15000;
	while (now_ms() < end) {
		pump(c);
		for (int i = 0; i < n_others; i++) {
			pump(others[i]);
		}
		for (int i = 0; i < c->inbox_len; i++) {
			Call call = parse_call(c, &c->inbox[i]);
			if (call.valid && !strcmp(call.method, "echo_reply") && call.has_int && call.first_int == marker) {
				return 1;
			}
		}
		struct timespec ts = { 0, 1000000 };
		nanosleep(&ts, NULL);
	}
	return 0;
}

/* Whether the inbox holds a call of this method (and first string argument). */
static int inbox_has_call(Client *c, const char *method, const char *arg) {
	for (int i = 0; i < c->inbox_len; i++) {
		Call call = parse_call(c, &c->inbox[i]);
		if (call.valid && !strcmp(call.method, method) && (!arg || !strcmp(call.first_string, arg))) {
			return 1;
		}
	}
	return 0;
}

/* Services the clients until c holds a call of this method (and first string
 * argument) or ms have passed; whether it came. What crosses the server to
 * another client may arrive after the sender's own echo, more so on a loaded
 * machine, so positive checks wait for it. */
static int wait_call(Client **cs, int n, Client *c, const char *method, const char *arg, double ms) {
	const double end = now_ms() + ms;
	while (!inbox_has_call(c, method, arg)) {
		if (now_ms() > end) {
			return 0;
		}
		pump_all(cs, n, 2);
	}
	return 1;
}

/* The same for a system message: until id is in ids (of *count) or ms passed. */
static int wait_seen(Client **cs, int n, const uint32_t *ids, const int *count, uint32_t id, double ms) {
	const double end = now_ms() + ms;
	for (;;) {
		for (int i = 0; i < *count; i++) {
			if (ids[i] == id) {
				return 1;
			}
		}
		if (now_ms() > end) {
			return 0;
		}
		pump_all(cs, n, 2);
	}
}

static int inbox_count_payload(Client *c, uint8_t cmd) {
	int n = 0;
	for (int i = 0; i < c->inbox_len; i++) {
		n += c->inbox[i].len >= 1 && c->inbox[i].payload[0] == cmd;
	}
	return n;
}

static int seen(const uint32_t *ids, int n, uint32_t id) {
	for (int i = 0; i < n; i++) {
		if (ids[i] == id) {
			return 1;
		}
	}
	return 0;
}

/* Sends a call to the server on node path with method and one string argument
 * (its own name, so the server's mode_reply tells which call ran). */
static void call_named(Client *c, int32_t target, const char *path, const char *method, const char *tag) {
	Buf args = { 0 }, pkt = { 0 };
	put_var_string(&args, tag);
	build_call(&pkt, CMD_CALL, 0, path, method, 1, &args);
	send_mp(c, target, 1, &pkt);
	buf_free(&args);
	buf_free(&pkt);
}

typedef struct {
	const char *what;
	const uint8_t *bytes;
	size_t len;
	int channel; /* -1: the reliable data channel with the header */
} Malformed;

static int run_wire(const char *host, int port) {
	srand((unsigned)time(NULL) ^ (unsigned)getpid());
	const uint32_t id_a = 100000 + (uint32_t)(rand() % 100000);
	const uint32_t id_b = id_a + 1;
	Client a, b;
	Client *both[2] = { &a, &b };
	Client *only_b[1] = { &b };
	Client *only_a[1] = { &a };

	check(client_open(&a, host, port, id_a) == 0 && wait_connected(both, 1, 10000), "client A (id %u) connects with its id as connect data", id_a);
	pump_all(both, 1, 100);
	check(client_open(&b, host, port, id_b) == 0 && wait_connected(both, 2, 10000), "client B (id %u) connects", id_b);
	check(wait_seen(both, 2, a.added, &a.added_count, id_b, 10000), "A is told that B joined (system message 0, B)");
	check(wait_seen(both, 2, b.added, &b.added_count, id_a, 10000), "B is told that A is there (system message 0, A)");
	check(!seen(a.added, a.added_count, 1) && !seen(b.added, b.added_count, 1), "nobody is told about the server itself");

	/* Calls with the full path, then the server's own announcement. */
	int marker;
	check(sync_echo(&a, only_b, 1, &marker), "echo with the full path form is answered");
	int announced = 0, full_form = 0;
	for (int i = 0; i < a.inbox_len; i++) {
		announced += a.inbox[i].len >= 1 && a.inbox[i].payload[0] == CMD_ANNOUNCE && a.inbox[i].source == 1;
		Call call = parse_call(&a, &a.inbox[i]);
		full_form += call.valid && !strcmp(call.method, "echo_reply") && !call.by_id && !strcmp(call.path, "game");
	}
	check(announced == 1, "the server announces its path before its first call (%d announcements)", announced);
	check(full_form == 1, "its first call carries the full path \"game\"");
	drop_inbox(&a);
	check(sync_echo(&a, only_b, 1, NULL), "second echo is answered");
	{
		int by_id = 0;
		for (int i = 0; i < a.inbox_len; i++) {
			Call call = parse_call(&a, &a.inbox[i]);
			by_id += call.valid && !strcmp(call.method, "echo_reply") && call.by_id && !strcmp(call.path, "game");
		}
		check(by_id == 1 && inbox_count_payload(&a, CMD_ANNOUNCE) == 0, "after our confirmation the server's calls carry only the path id");
	}
	drop_inbox(&a);

	/* Our own announcement: confirmed with the path text, then usable by id. */
	{
		Buf pkt = { 0 }, args = { 0 };
		put_u8(&pkt, CMD_ANNOUNCE);
		put_u32(&pkt, 5);
		put_cstr(&pkt, "game");
		send_mp(&a, 1, 1, &pkt);
		a.confirms_received = 0;
		check(sync_echo(&a, only_b, 1, NULL), "announce of path id 5 is followed by an answered echo");
		int confirmed = 0;
		for (int i = 0; i < a.inbox_len; i++) {
			const Received *r = &a.inbox[i];
			confirmed += r->len == 6 && r->payload[0] == CMD_CONFIRM && !memcmp(r->payload + 1, "game", 5) && r->source == 1 && r->target == (int32_t)id_a;
		}
		check(confirmed == 1, "the server confirms the path with its text (source 1, target A)");
		drop_inbox(&a);
		put_var_string(&args, "by-id");
		build_call(&pkt, CMD_CALL, 5, NULL, "m_remote", 1, &args);
		send_mp(&a, 1, 1, &pkt);
		check(sync_echo(&a, only_b, 1, NULL) && inbox_has_call(&a, "mode_reply", "by-id"), "a call by the confirmed path id runs");
		drop_inbox(&a);
		buf_free(&pkt);
		buf_free(&args);
	}

	/* Property sets: then read back through the server. */
	{
		Buf pkt = { 0 }, val = { 0 };
		put_var_string(&val, "hello");
		build_call(&pkt, CMD_SET, 0, "game", "label", 0, &val);
		send_mp(&a, 1, 1, &pkt);
		call_named(&a, 1, "game", "tell_label", "x");
		check(sync_echo(&a, only_b, 1, NULL) && inbox_has_call(&a, "label_is", "hello"), "a remote set of \"label\" takes effect");
		drop_inbox(&a);
		val.len = 0;
		put_var_string(&val, "locked");
		build_call(&pkt, CMD_SET, 0, "game", "locked_label", 0, &val);
		send_mp(&a, 1, 1, &pkt);
		call_named(&a, 1, "game", "tell_label", "x");
		check(sync_echo(&a, only_b, 1, NULL) && inbox_has_call(&a, "label_is", "hello"), "a set of a property without a network mode is refused");
		drop_inbox(&a);
		buf_free(&pkt);
		buf_free(&val);
	}

	/* Every mode: on game (the server is master) and, after "claim", on
	 * game/puppet whose master is then A. */
	{
		static const struct {
			const char *node;
			const char *method;
			int runs;
		} modes[] = {
			{ "game", "m_disabled", 0 },
			{ "game", "m_remote", 1 },
			{ "game", "m_master", 1 },
			{ "game", "m_puppet", 0 },
			{ "game", "m_remotesync", 1 },
			{ "game", "m_mastersync", 1 },
			{ "game", "m_puppetsync", 0 },
			{ "game", "not_configured", 0 },
			{ "game/puppet", "m_remote", 1 },
			{ "game/puppet", "m_master", 0 },
			{ "game/puppet", "m_puppet", 1 },
			{ "game/puppet", "m_remotesync", 1 },
			{ "game/puppet", "m_mastersync", 0 },
			{ "game/puppet", "m_puppetsync", 1 },
		};
		call_named(&a, 1, "game/puppet", "claim", "x");
		check(sync_echo(&a, only_b, 1, NULL), "claim of game/puppet is processed");
		drop_inbox(&a);
		for (size_t i = 0; i < sizeof(modes) / sizeof(modes[0]); i++) {
			char tag[96];
			snprintf(tag, sizeof(tag), "%s.%s", modes[i].node, modes[i].method);
			call_named(&a, 1, modes[i].node, modes[i].method, tag);
			const int ok = sync_echo(&a, only_b, 1, NULL);
			const int ran = inbox_has_call(&a, "mode_reply", tag);
			check(ok && ran == modes[i].runs, "%s from the puppet's master %s", tag, modes[i].runs ? "runs" : "is refused");
			drop_inbox(&a);
		}
		/* B is not the puppet's master. */
		call_named(&b, 1, "game/puppet", "m_puppet", "b-puppet");
		check(sync_echo(&b, only_a, 1, NULL) && !inbox_has_call(&b, "mode_reply", "b-puppet"), "game/puppet.m_puppet from a client that is not its master is refused");
		drop_inbox(&b);
	}

	/* Relays: the server forwards by the header's target, keeping A's id. */
	{
		drop_inbox(&b);
		call_named(&a, (int32_t)id_b, "game", "m_remote", "to-b");
		check(sync_echo(&a, only_b, 1, NULL), "echo after a call addressed to B");
		wait_call(both, 2, &b, "m_remote", "to-b", 10000);
		int relayed = 0;
		for (int i = 0; i < b.inbox_len; i++) {
			Call call = parse_call(&b, &b.inbox[i]);
			relayed += call.valid && !strcmp(call.method, "m_remote") && !strcmp(call.first_string, "to-b") && b.inbox[i].source == id_a;
		}
		check(relayed == 1, "a call with target B reaches B with A's id as source");
		check(!inbox_has_call(&a, "mode_reply", "to-b"), "the server does not run a call addressed to B");
		drop_inbox(&a);
		drop_inbox(&b);

		call_named(&a, 0, "game", "m_remote", "to-all");
		check(sync_echo(&a, only_b, 1, NULL), "echo after a broadcast");
		check(inbox_has_call(&a, "mode_reply", "to-all"), "a broadcast runs on the server");
		check(wait_call(both, 2, &b, "m_remote", "to-all", 10000), "a broadcast reaches B");
		drop_inbox(&a);
		drop_inbox(&b);

		call_named(&a, -(int32_t)id_b, "game", "m_remote", "all-but-b");
		check(sync_echo(&a, only_b, 1, NULL), "echo after a call to everyone but B");
		pump_all(both, 2, 200);
		check(inbox_has_call(&a, "mode_reply", "all-but-b") && !inbox_has_call(&b, "m_remote", "all-but-b"), "target -B runs on the server and skips B");
		drop_inbox(&a);
		drop_inbox(&b);

		call_named(&a, -1, "game", "m_remote", "all-but-server");
		check(sync_echo(&a, only_b, 1, NULL), "echo after a call to everyone but the server");
		const int reached = wait_call(both, 2, &b, "m_remote", "all-but-server", 10000);
		check(!inbox_has_call(&a, "mode_reply", "all-but-server") && reached, "target -1 reaches B and not the server");
		drop_inbox(&a);
		drop_inbox(&b);
	}

	/* A target of the lowest int: everyone but a peer whose id has no
	 * negation. The server must not trip over it. */
	call_named(&a, INT32_MIN, "game", "m_remote", "lowest-target");
	check(sync_echo(&a, only_b, 1, NULL), "the server answers after a call with target INT32_MIN");
	pump_all(both, 2, 100);
	drop_inbox(&a);
	drop_inbox(&b);

	/* A forged source: A writes B's id into the header. */
	{
		Buf args = { 0 }, pkt = { 0 };
		put_var_string(&args, "forged");
		build_call(&pkt, CMD_CALL, 0, "game", "m_remote", 1, &args);
		send_mp_as(&a, id_b, 1, 1, &pkt);
		send_mp_as(&a, id_b, 0, 1, &pkt);
		check(sync_echo(&a, only_b, 1, NULL), "the server answers after packets with a forged source");
		pump_all(both, 2, 200);
		check(!inbox_has_call(&a, "mode_reply", "forged") && !inbox_has_call(&b, "mode_reply", "forged"), "a call under another client's id does not run");
		check(!inbox_has_call(&b, "m_remote", "forged"), "a broadcast under another client's id is not relayed");
		drop_inbox(&a);
		drop_inbox(&b);
		buf_free(&args);
		buf_free(&pkt);
	}

	/* Malformed packets: each is dropped, and the server answers afterwards. */
	{
		static const uint8_t short_data[] = { 1, 2, 3 };
		static const uint8_t empty_payload[] = { 0 };
		static const uint8_t short_call[] = { CMD_CALL, 0x80, 0, 0, 0 };
		static const uint8_t no_name_end[] = { CMD_CALL, 0x80, 0, 0, 0, 'e', 'c', 'h', 'o' };
		static const uint8_t unknown_cmd[] = { 9, 1, 2, 3, 4, 5, 6 };
		static const uint8_t unconfirmed[] = { CMD_CALL, 77, 0, 0, 0, 'm', '_', 'r', 'e', 'm', 'o', 't', 'e', 0, 0 };
		static const uint8_t short_announce[] = { CMD_ANNOUNCE, 1, 0, 0 };
		static const uint8_t unknown_confirm[] = { CMD_CONFIRM, 'n', 'o', 'p', 'e', 0 };
		static const uint8_t short_raw[] = { CMD_RAW };
		static const uint8_t system_to_server[] = { 0, 0, 0, 0, 2, 0, 0, 0 };
		Buf offset_out = { 0 }, many_args = { 0 }, bad_type = { 0 }, object_arg = { 0 }, outside = { 0 }, absolute = { 0 }, climbing = { 0 }, escapes = { 0 };
		Buf args = { 0 };
		build_call(&offset_out, CMD_CALL, 0, "game", "m_remote", 0, NULL);
		set_u32(&offset_out, 1, FULL_PATH | 5000);
		build_call(&many_args, CMD_CALL, 0, "game", "m_remote", 200, NULL);
		put_u32(&args, 99); /* no such type */
		build_call(&bad_type, CMD_CALL, 0, "game", "m_remote", 1, &args);
		args.len = 0;
		put_u32(&args, 17); /* an object, which peers may not send */
		put_u32(&args, 4);
		put_bytes(&args, "Node", 4);
		put_u32(&args, 0);
		build_call(&object_arg, CMD_CALL, 0, "game", "m_remote", 1, &args);
		args.len = 0;
		put_var_string(&args, "outside");
		build_call(&outside, CMD_CALL, 0, "../root/game", "m_remote", 1, &args);
		build_call(&absolute, CMD_CALL, 0, "/root/game", "m_remote", 1, &args);
		build_call(&climbing, CMD_CALL, 0, "game/../game", "m_remote", 1, &args);
		build_call(&escapes, CMD_CALL, 0, "\x1b[2Jgame\n", "m_remote", 1, &args);
		const Malformed bad[] = {
			/* First, within one report budget: the driver reads their reports. */
			{ "a path that climbs out of the root", outside.data, outside.len, -1 },
			{ "an absolute path", absolute.data, absolute.len, -1 },
			{ "a path with \"..\" inside", climbing.data, climbing.len, -1 },
			{ "a path with control characters", escapes.data, escapes.len, -1 },
			{ "a data packet shorter than its header", short_data, sizeof(short_data), CH_RELIABLE },
			{ "a system message sent to the server", system_to_server, sizeof(system_to_server), CH_SYSTEM },
			{ "an empty multiplayer packet", empty_payload, 0, -1 },
			{ "a call of 5 bytes", short_call, sizeof(short_call), -1 },
			{ "a call whose name has no end", no_name_end, sizeof(no_name_end), -1 },
			{ "an unknown command byte", unknown_cmd, sizeof(unknown_cmd), -1 },
			{ "a call by a path id never announced", unconfirmed, sizeof(unconfirmed), -1 },
			{ "a path offset beyond the packet", offset_out.data, offset_out.len, -1 },
			{ "an argument count beyond the packet", many_args.data, many_args.len, -1 },
			{ "an argument of no known type", bad_type.data, bad_type.len, -1 },
			{ "an object argument", object_arg.data, object_arg.len, -1 },
			{ "an announce of 4 bytes", short_announce, sizeof(short_announce), -1 },
			{ "a confirm of a path never announced", unknown_confirm, sizeof(unknown_confirm), -1 },
			{ "a raw packet without bytes", short_raw, sizeof(short_raw), -1 },
		};
		pump_all(both, 2, 1100); /* a fresh report budget */
		for (size_t i = 0; i < sizeof(bad) / sizeof(bad[0]); i++) {
			if (bad[i].channel == -1) {
				Buf copy = { 0 };
				put_bytes(&copy, bad[i].bytes, bad[i].len);
				send_mp(&a, 1, 1, &copy);
				buf_free(&copy);
			} else {
				send_packet(&a, bad[i].channel, ENET_PACKET_FLAG_RELIABLE, bad[i].bytes, bad[i].len);
			}
			const int ok = sync_echo(&a, only_b, 1, NULL);
			check(ok && !inbox_has_call(&a, "mode_reply", "outside"), "%s is dropped and the server answers", bad[i].what);
			drop_inbox(&a);
		}
		buf_free(&offset_out);
		buf_free(&many_args);
		buf_free(&bad_type);
		buf_free(&object_arg);
		buf_free(&outside);
		buf_free(&absolute);
		buf_free(&climbing);
		buf_free(&escapes);
		buf_free(&args);
	}

	/* Calls that fail inside the server's method call (a mode configured for a
	 * method the node lacks): still a peer's doing, so the driver finds them
	 * rate-limited too. */
	{
		Buf args = { 0 }, pkt = { 0 };
		put_var_int(&args, 1);
		build_call(&pkt, CMD_CALL, 0, "game", "missing", 1, &args);
		pump_all(both, 2, 1100); /* a fresh report budget */
		for (int i = 0; i < 300; i++) {
			send_mp(&a, 1, 1, &pkt);
		}
		check(sync_echo(&a, only_b, 1, NULL), "the server answers after 300 calls that fail");
		drop_inbox(&a);
		buf_free(&args);
		buf_free(&pkt);
	}

	/* Raw bytes: the server's game echoes them back as raw bytes. */
	{
		static const uint8_t raw[] = { CMD_RAW, 'p', 'i', 'n', 'g' };
		Buf p = { 0 };
		put_bytes(&p, raw, sizeof(raw));
		send_mp(&a, 1, 1, &p);
		buf_free(&p);
		check(sync_echo(&a, only_b, 1, NULL), "echo after raw bytes");
		int back = 0;
		for (int i = 0; i < a.inbox_len; i++) {
			back += a.inbox[i].len == sizeof(raw) && !memcmp(a.inbox[i].payload, raw, sizeof(raw));
		}
		check(back == 1, "raw bytes arrive without the command byte and come back");
		drop_inbox(&a);
	}

	/* The path cache is capped: in count and in bytes. */
	{
		Buf pkt = { 0 };
		a.confirms_received = 0;
		for (uint32_t i = 0; i < 4200; i++) {
			char path[32];
			snprintf(path, sizeof(path), "p%u", i);
			pkt.len = 0;
			put_u8(&pkt, CMD_ANNOUNCE);
			put_u32(&pkt, 1000 + i);
			put_cstr(&pkt, path);
			send_mp(&a, 1, 1, &pkt);
			if (i % 256 == 0) {
				pump(&a);
			}
		}
		check(sync_echo(&a, only_b, 1, NULL), "the server answers after 4200 announcements");
		pump_all(both, 2, 200);
		/* A holds one path already (id 5 above). */
		check(a.confirms_received == 4095, "paths are confirmed up to 4096 per peer (%d of 4200 more)", a.confirms_received);
		drop_inbox(&a);
		buf_free(&pkt);
	}
	{
		/* B: long paths, 300000 bytes each; a megabyte holds three. */
		Buf pkt = { 0 };
		char *path = malloc(300001);
		memset(path, 'q', 300000);
		path[300000] = 0;
		b.confirms_received = 0;
		for (uint32_t i = 0; i < 5; i++) {
			pkt.len = 0;
			put_u8(&pkt, CMD_ANNOUNCE);
			put_u32(&pkt, 1 + i);
			put_cstr(&pkt, path);
			send_mp(&b, 1, 1, &pkt);
		}
		check(sync_echo(&b, only_a, 1, NULL), "the server answers after long announcements");
		pump_all(both, 2, 300);
		check(b.confirms_received == 3, "long paths are confirmed until the byte cap (%d of 5)", b.confirms_received);
		drop_inbox(&b);
		free(path);
		buf_free(&pkt);
	}

	/* A flood of junk: the server keeps serving (its log stays bounded; the
	 * driver counts the reports). */
	{
		static const uint8_t junk[] = { CMD_CALL, 1, 2 };
		Buf p = { 0 };
		put_bytes(&p, junk, sizeof(junk));
		for (int i = 0; i < 500; i++) {
			send_mp(&b, 1, 1, &p);
		}
		check(sync_echo(&b, only_a, 1, NULL), "the server answers after 500 junk packets");
		/* Once the budget's second is over the server sums up what it left
		 * out (the driver looks for that line). */
		pump_all(both, 2, 1100);
		check(sync_echo(&b, only_a, 1, NULL), "the server answers after the flood's second");
		drop_inbox(&b);
		buf_free(&p);
	}

	/* Connect data the server must refuse: 0, 1 and an id in use. */
	{
		static const uint32_t bad_ids[] = { 0, 1 };
		for (int k = 0; k < 3; k++) {
			const uint32_t id = k < 2 ? bad_ids[k] : id_a;
			const int told_before = a.added_count + b.added_count;
			Client x;
			Client *trio[3] = { &a, &b, &x };
			client_open(&x, host, port, id);
			x.id = id_a + 7; /* what it writes into headers */
			pump_all(trio, 3, 300);
			call_named(&x, 1, "game", "m_remote", "intruder");
			pump_all(trio, 3, 500);
			check(!inbox_has_call(&x, "mode_reply", "intruder") && x.added_count == 0, "a client connecting with id %u is not served", id);
			check(a.added_count + b.added_count == told_before, "the others are not told about the refused client %u", id);
			client_close(&x);
		}
		/* Since refusing did not drop the others, A still talks. */
		check(sync_echo(&a, only_b, 1, NULL), "A is still served after the refusals");
		drop_inbox(&a);
	}

	/* B leaves: A and the server are told. */
	client_close(&b);
	check(wait_seen(only_a, 1, a.removed, &a.removed_count, id_b, 10000), "A is told that B left (system message 1, B)");
	check(sync_echo(&a, NULL, 0, NULL), "the server answers A after B left");
	client_close(&a);

	printf("%d checks, %d failed\n", checks, failures);
	return failures ? 1 : 0;
}

/* ---- the load run ---- */

static int run_load(const char *host, int port, int n, double seconds, double hz) {
	Client *cs = calloc((size_t)n, sizeof(Client));
	Client **ptrs = calloc((size_t)n, sizeof(Client *));
	uint32_t *rel_sent = calloc((size_t)n, sizeof(uint32_t));
	uint32_t *unrel_sent = calloc((size_t)n, sizeof(uint32_t));
	srand((unsigned)time(NULL) ^ (unsigned)getpid());
	const uint32_t base = 200000 + (uint32_t)(rand() % 1000000);
	for (int i = 0; i < n; i++) {
		ptrs[i] = &cs[i];
		if (client_open(&cs[i], host, port, base + (uint32_t)i) != 0) {
			printf("LOAD error: cannot open client %d\n", i);
			return 1;
		}
	}
	if (!wait_connected(ptrs, n, 20000)) {
		int up = 0;
		for (int i = 0; i < n; i++) {
			up += cs[i].connected;
		}
		printf("LOAD error: only %d of %d clients connected\n", up, n);
		return 1;
	}
	/* Announce the one path each client uses, then call by id. */
	for (int i = 0; i < n; i++) {
		Buf pkt = { 0 };
		put_u8(&pkt, CMD_ANNOUNCE);
		put_u32(&pkt, 1);
		put_cstr(&pkt, "game");
		send_mp(&cs[i], 1, 1, &pkt);
		buf_free(&pkt);
	}
	const double confirm_end = now_ms() + 10000;
	for (;;) {
		int all = 1;
		for (int i = 0; i < n; i++) {
			pump(&cs[i]);
			all = all && cs[i].confirms_received > 0;
		}
		if (all) {
			break;
		}
		if (now_ms() > confirm_end) {
			printf("LOAD error: the server did not confirm every client's path\n");
			return 1;
		}
	}
	printf("LOAD start clients=%d seconds=%g hz=%g\n", n, seconds, hz);
	fflush(stdout);
	const double start = now_ms();
	const double period = 1000.0 / hz;
	double next = start;
	Buf args = { 0 }, pkt = { 0 };
	while (now_ms() - start < seconds * 1000.0) {
		for (int i = 0; i < n; i++) {
			args.len = 0;
			put_var_int(&args, (int32_t)rel_sent[i]);
			build_call(&pkt, CMD_CALL, 1, NULL, "load_rel", 1, &args);
			send_mp(&cs[i], 1, 1, &pkt);
			rel_sent[i]++;
			args.len = 0;
			put_var_int(&args, (int32_t)unrel_sent[i]);
			build_call(&pkt, CMD_CALL, 1, NULL, "load_unrel", 1, &args);
			send_mp(&cs[i], 1, 0, &pkt);
			unrel_sent[i]++;
			pump(&cs[i]);
		}
		next += period;
		for (;;) {
			const double wait = next - now_ms();
			if (wait <= 0) {
				break;
			}
			for (int i = 0; i < n; i++) {
				pump(&cs[i]);
			}
			struct timespec ts = { 0, (long)(wait > 1 ? 1000000 : wait * 1e6) };
			nanosleep(&ts, NULL);
		}
	}
	const double elapsed = (now_ms() - start) / 1000.0;
	/* Ask what arrived: load_done(sent reliable, sent unreliable) is answered by
	 * load_result(received reliable in order, duplicates or gaps, unreliable). */
	for (int i = 0; i < n; i++) {
		Buf a2 = { 0 };
		put_var_int(&a2, (int32_t)rel_sent[i]);
		put_var_int(&a2, (int32_t)unrel_sent[i]);
		build_call(&pkt, CMD_CALL, 1, NULL, "load_done", 2, &a2);
		send_mp(&cs[i], 1, 1, &pkt);
		buf_free(&a2);
	}
	int answered = 0, lost = 0;
	uint64_t total_rel = 0, total_unrel_sent = 0, total_unrel_got = 0;
	int *got = calloc((size_t)n, sizeof(int));
	const double result_end = now_ms() + 30000;
	while (answered < n && now_ms() < result_end) {
		for (int i = 0; i < n; i++) {
			pump(&cs[i]);
			if (got[i]) {
				continue;
			}
			for (int k = 0; k < cs[i].inbox_len; k++) {
				const Received *r = &cs[i].inbox[k];
				Call call = parse_call(&cs[i], r);
				if (!call.valid || strcmp(call.method, "load_result")) {
					continue;
				}
				/* Arguments: received reliable, faults, received unreliable. */
				const uint8_t *p = r->payload;
				size_t ofs = 5 + strlen("load_result") + 1 + 1;
				if (call.argc != 3 || ofs + 24 > r->len) {
					continue;
				}
				const uint32_t rel = get_u32(p + ofs + 4);
				const uint32_t faults = get_u32(p + ofs + 12);
				const uint32_t unrel = get_u32(p + ofs + 20);
				got[i] = 1;
				answered++;
				total_rel += rel;
				total_unrel_sent += unrel_sent[i];
				total_unrel_got += unrel;
				if (rel != rel_sent[i] || faults != 0) {
					lost++;
					printf("LOAD fault client=%u sent=%u received=%u faults=%u\n", cs[i].id, rel_sent[i], rel, faults);
				}
			}
			drop_inbox(&cs[i]);
		}
	}
	uint64_t sent_rel_total = 0;
	for (int i = 0; i < n; i++) {
		sent_rel_total += rel_sent[i];
	}
	printf("LOAD done clients=%d seconds=%.2f reliable_sent=%llu reliable_received=%llu unreliable_sent=%llu unreliable_received=%llu answered=%d faulty_clients=%d\n", n, elapsed, (unsigned long long)sent_rel_total, (unsigned long long)total_rel,
		(unsigned long long)total_unrel_sent, (unsigned long long)total_unrel_got, answered, lost);
	fflush(stdout);
	for (int i = 0; i < n; i++) {
		client_close(&cs[i]);
	}
	buf_free(&args);
	buf_free(&pkt);
	free(got);
	free(cs);
	free(ptrs);
	free(rel_sent);
	free(unrel_sent);
	return (answered == n && lost == 0) ? 0 : 1;
}

static int run_idle(const char *host, int port, uint32_t id, double seconds) {
	Client c;
	Client *one[1] = { &c };
	if (client_open(&c, host, port, id) != 0 || !wait_connected(one, 1, 10000)) {
		printf("CONNECT failed\n");
		return 1;
	}
	c.print_system = 1;
	printf("CONNECTED %u\n", id);
	fflush(stdout);
	const double end = now_ms() + seconds * 1000.0;
	while (now_ms() < end && !c.disconnected) {
		pump(&c);
		drop_inbox(&c);
		struct timespec ts = { 0, 2000000 };
		nanosleep(&ts, NULL);
	}
	printf(c.disconnected ? "SERVER_GONE\n" : "IDLE_DONE\n");
	fflush(stdout);
	client_close(&c);
	return 0;
}

int main(int argc, char **argv) {
	if (enet_initialize() != 0) {
		fprintf(stderr, "cannot initialise ENet\n");
		return 2;
	}
	atexit(enet_deinitialize);
	if (argc == 4 && !strcmp(argv[1], "wire")) {
		return run_wire(argv[2], atoi(argv[3]));
	}
	if (argc == 7 && !strcmp(argv[1], "load")) {
		return run_load(argv[2], atoi(argv[3]), atoi(argv[4]), atof(argv[5]), atof(argv[6]));
	}
	if (argc == 6 && !strcmp(argv[1], "idle")) {
		return run_idle(argv[2], atoi(argv[3]), (uint32_t)strtoul(argv[4], NULL, 10), atof(argv[5]));
	}
	fprintf(stderr, "usage: %s wire HOST PORT | load HOST PORT CLIENTS SECONDS HZ | idle HOST PORT ID SECONDS\n", argv[0]);
	return 2;
}
