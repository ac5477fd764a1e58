/* A seat for a headless weston, with a pointer and a keyboard driven by lines written to a FIFO:
 *   move DX DY        relative motion (what a mouse sends; a locked pointer sees it too)
 *   to X Y            the pointer to that place of the screen
 *   button CODE 0|1   a button (linux/input-event-codes.h: 272 left) released or pressed
 *   key CODE 0|1      a key (30 A, 44 Z, 1 Escape, 105 Left) released or pressed
 * Loaded with --modules=PATH; the FIFO's path is in the environment as WESTON_INPUT_FIFO. The
 * headless backend has no input devices of its own. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <libweston/libweston.h>
#include <wayland-server-core.h>

/* Exported by libweston, declared in a header it does not install. */
void notify_motion(struct weston_seat *seat, const struct timespec *time,
		   struct weston_pointer_motion_event *event);
void notify_motion_absolute(struct weston_seat *seat, const struct timespec *time, double x, double y);
void notify_button(struct weston_seat *seat, const struct timespec *time, int32_t button,
		   enum wl_pointer_button_state state);
void notify_key(struct weston_seat *seat, const struct timespec *time, uint32_t key,
		enum wl_keyboard_key_state state, enum weston_key_state_update update_state);
void notify_pointer_frame(struct weston_seat *seat);
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *ec, const char *seat_name);
int weston_seat_init_pointer(struct weston_seat *seat);
int weston_seat_init_keyboard(struct weston_seat *seat, struct xkb_keymap *keymap);

struct input {
	struct weston_compositor *compositor;
	struct weston_seat seat;
	int fd;
	char line[256];
	size_t used;
};

static void run(struct input *in, const char *line)
{
	struct timespec now;
	double a, b;
	int code, down;

	weston_compositor_get_time(&now);
	if (sscanf(line, "move %lf %lf", &a, &b) == 2) {
		struct weston_pointer_motion_event event = {
			.mask = WESTON_POINTER_MOTION_REL | WESTON_POINTER_MOTION_REL_UNACCEL,
			.time = now, .dx = a, .dy = b, .dx_unaccel = a, .dy_unaccel = b,
		};
		notify_motion(&in->seat, &now, &event);
		notify_pointer_frame(&in->seat);
	} else if (sscanf(line, "to %lf %lf", &a, &b) == 2) {
		notify_motion_absolute(&in->seat, &now, a, b);
		notify_pointer_frame(&in->seat);
	} else if (sscanf(line, "button %d %d", &code, &down) == 2) {
		notify_button(&in->seat, &now, code,
			      down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
		notify_pointer_frame(&in->seat);
	} else if (sscanf(line, "key %d %d", &code, &down) == 2) {
		notify_key(&in->seat, &now, (uint32_t)code,
			   down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED,
			   STATE_UPDATE_AUTOMATIC);
	} else {
		weston_log("weston-input: what is '%s'?\n", line);
	}
}

static int readable(int fd, uint32_t mask, void *data)
{
	struct input *in = data;
	char buf[256];
	ssize_t n = read(fd, buf, sizeof buf);
	(void)mask;
	for (ssize_t i = 0; i < n; i++) {
		if (buf[i] == '\n' || in->used == sizeof in->line - 1) {
			in->line[in->used] = '\0';
			if (in->used > 0)
				run(in, in->line);
			in->used = 0;
		} else {
			in->line[in->used++] = buf[i];
		}
	}
	return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
	const char *path = getenv("WESTON_INPUT_FIFO");
	struct input *in;
	(void)argc;
	(void)argv;
	if (!path) {
		weston_log("weston-input: WESTON_INPUT_FIFO is not set\n");
		return -1;
	}
	in = calloc(1, sizeof *in);
	if (!in)
		return -1;
	in->compositor = compositor;
	/* Read and write: the FIFO never reads as ended between writers. */
	in->fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
	if (in->fd < 0) {
		weston_log("weston-input: cannot open %s: %s\n", path, strerror(errno));
		free(in);
		return -1;
	}
	weston_seat_init(&in->seat, compositor, "default");
	weston_seat_init_pointer(&in->seat);
	if (weston_seat_init_keyboard(&in->seat, NULL) < 0) {
		weston_log("weston-input: no keyboard\n");
		return -1;
	}
	wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), in->fd, WL_EVENT_READABLE,
			     readable, in);
	return 0;
}
