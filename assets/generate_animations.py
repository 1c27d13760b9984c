#!/usr/bin/env python3
"""Writes the application's vector animations (Lottie JSON) into assets/animations/.

Run by hand after changing a design here; the JSON it writes is committed, so the build never runs
this. The connect button has three looks that must read at a glance on the orange and green
backgrounds behind it:

  off         white disc, orange power mark, faint ring           (end of INTRO_NEW, GREEN_OUT, CANCEL)
  connecting  white disc, amber power mark, a white arc circling  (CLICK_NEW leads into LOADER_NEW)
  connected   white disc, green power mark, a full white ring     (end of GREEN_NEW)

Each animation ends on the look the next one in the chain starts from, and LOADER_NEW's last frame
runs straight into its first, so the loop has no seam.
"""
import json
import pathlib

OUT = pathlib.Path(__file__).resolve().parent / "animations"

ORANGE = [0.949, 0.420, 0.227, 1]
AMBER = [0.961, 0.651, 0.137, 1]
GREEN = [0.114, 0.710, 0.424, 1]
WHITE = [1, 1, 1, 1]
SHADOW = [0.09, 0.11, 0.21, 1]
RED = [1.0, 0.267, 0.267, 1]

EASE_OUT = {"o": {"x": [0.25], "y": [0.1]}, "i": {"x": [0.25], "y": [1]}}
EASE_IN_OUT = {"o": {"x": [0.42], "y": [0]}, "i": {"x": [0.58], "y": [1]}}
LINEAR = {"o": {"x": [0], "y": [0]}, "i": {"x": [1], "y": [1]}}


def fixed(value):
    return {"a": 0, "k": value}


def keyed(*frames, ease=EASE_IN_OUT):
    """frames: (time, value) pairs; each value a number or a list."""
    keys = []
    for n, (t, value) in enumerate(frames):
        v = value if isinstance(value, list) else [value]
        key = {"t": t, "s": v}
        if n + 1 < len(frames):
            nxt = frames[n + 1][1]
            key["e"] = nxt if isinstance(nxt, list) else [nxt]
            key.update(ease)
        keys.append(key)
    return {"a": 1, "k": keys}


def transform(position=(0, 0), scale=None, rotation=None, opacity=None):
    return {
        "ty": "tr",
        "p": fixed(list(position)),
        "a": fixed([0, 0]),
        "s": scale or fixed([100, 100]),
        "r": rotation or fixed(0),
        "o": opacity or fixed(100),
        "sk": fixed(0),
        "sa": fixed(0),
    }


def group(name, items, **tr):
    return {"ty": "gr", "nm": name, "it": items + [transform(**tr)]}


def ellipse(diameter):
    d = diameter if isinstance(diameter, dict) else fixed([diameter, diameter])
    return {"ty": "el", "d": 1, "p": fixed([0, 0]), "s": d}


def rect(w, h, r):
    return {"ty": "rc", "d": 1, "p": fixed([0, 0]), "s": fixed([w, h]), "r": fixed(r)}


def path(points, closed=False, ins=None, outs=None):
    n = len(points)
    return {
        "ty": "sh",
        "ks": fixed({
            "v": [list(p) for p in points],
            "i": [list(p) for p in (ins or [(0, 0)] * n)],
            "o": [list(p) for p in (outs or [(0, 0)] * n)],
            "c": closed,
        }),
    }


def fill(color, opacity=None):
    c = color if isinstance(color, dict) else fixed(color)
    return {"ty": "fl", "c": c, "o": opacity or fixed(100), "r": 1}


def stroke(color, width, opacity=None):
    c = color if isinstance(color, dict) else fixed(color)
    return {"ty": "st", "c": c, "o": opacity or fixed(100), "w": fixed(width), "lc": 2, "lj": 2, "ml": 4}


def trim(start, end, offset=None):
    s = start if isinstance(start, dict) else fixed(start)
    e = end if isinstance(end, dict) else fixed(end)
    return {"ty": "tm", "s": s, "e": e, "o": offset or fixed(0), "m": 1}


def layer(index, name, shapes, frames, position, scale=None, rotation=None, opacity=None):
    return {
        "ddd": 0, "ind": index, "ty": 4, "nm": name, "sr": 1, "ao": 0, "bm": 0,
        "ks": {
            "o": opacity or fixed(100),
            "r": rotation or fixed(0),
            "p": fixed([position[0], position[1], 0]),
            "a": fixed([0, 0, 0]),
            "s": scale or fixed([100, 100, 100]),
        },
        "shapes": shapes, "ip": 0, "op": frames, "st": 0,
    }


def animation(name, size, frames, layers, rate=30):
    # Lottie draws its first layer on top: the list here is written bottom-up, so reverse it.
    ordered = list(reversed(layers))
    for n, item in enumerate(ordered, start=1):
        item["ind"] = n
    return {"v": "5.7.4", "nm": name, "fr": rate, "ip": 0, "op": frames, "w": size, "h": size,
            "ddd": 0, "assets": [], "layers": ordered}


# The connect button (196 x 196, centre 98, 98) --------------------------------------------------

C = (98, 98)
DISC = 118
RING = 160


def disc_layer(frames, scale=None, opacity=None):
    # Within a layer the first shape group is drawn on top.
    shapes = [
        group("disc", [ellipse(DISC), fill(WHITE)]),
        group("shadow", [ellipse(DISC + 10), fill(SHADOW, fixed(14))], position=(0, 4)),
    ]
    return layer(0, "disc", shapes, frames, C, scale=scale, opacity=opacity)


def power_layer(frames, color, scale=None, opacity=None):
    # The power mark: an open circle and a bar through its gap.
    shapes = [
        group("arc", [ellipse(44), trim(9, 91), stroke(color, 7)]),
        group("bar", [path([(0, -28), (0, -6)]), stroke(color, 7)]),
    ]
    return layer(0, "power", shapes, frames, C, scale=scale, opacity=opacity)


def track_layer(frames, opacity=None):
    return layer(0, "track", [group("track", [ellipse(RING), stroke(WHITE, 5, fixed(35))])], frames, C,
                 opacity=opacity)


def arc_layer(frames, start, end, rotation=None, opacity=None):
    return layer(0, "arc", [group("arc", [ellipse(RING), trim(start, end), stroke(WHITE, 5)])], frames, C,
                 rotation=rotation, opacity=opacity)


def intro():
    # The dashboard opens on this animation, and a busy start can hold its first frame on screen for
    # seconds: the disc and the mark are there from frame 0 and only settle into place.
    f = 30
    grow = keyed((0, [90, 90, 100]), (14, [104, 104, 100]), (24, [100, 100, 100]), ease=EASE_OUT)
    mark = keyed((0, [80, 80, 100]), (18, [100, 100, 100]), ease=EASE_OUT)
    return animation("INTRO_NEW", 196, f, [
        track_layer(f, opacity=keyed((4, 0), (22, 100))),
        disc_layer(f, scale=grow),
        power_layer(f, ORANGE, scale=mark),
    ])


def click():
    f = 15
    press = keyed((0, [100, 100, 100]), (5, [90, 90, 100]), (14, [100, 100, 100]), ease=EASE_OUT)
    return animation("CLICK_NEW", 196, f, [
        track_layer(f),
        arc_layer(f, 0, keyed((4, 0), (14, 25), ease=EASE_OUT)),
        disc_layer(f, scale=press),
        power_layer(f, keyed((0, ORANGE), (10, AMBER)), scale=press),
    ])


def loader():
    f = 45
    spin = keyed((0, 0), (f, 360), ease=LINEAR)
    breathe = keyed((0, 100), (22, 55), (f, 100))
    return animation("LOADER_NEW", 196, f, [
        track_layer(f),
        arc_layer(f, 0, 25, rotation=spin),
        disc_layer(f),
        power_layer(f, AMBER, opacity=breathe),
    ])


def connected():
    f = 36
    pulse_size = keyed((10, [RING, RING]), (34, [RING + 34, RING + 34]), ease=EASE_OUT)
    pulse = layer(0, "pulse", [group("pulse", [ellipse(pulse_size), stroke(WHITE, 4)])], f, C,
                  opacity=keyed((10, 70), (34, 0), ease=EASE_OUT))
    pop = keyed((0, [100, 100, 100]), (8, [108, 108, 100]), (18, [100, 100, 100]), ease=EASE_OUT)
    return animation("GREEN_NEW", 196, f, [
        track_layer(f),
        pulse,
        arc_layer(f, 0, keyed((0, 25), (12, 100), ease=EASE_OUT)),
        disc_layer(f, scale=pop),
        power_layer(f, keyed((0, AMBER), (10, GREEN)), scale=pop),
    ])


def disconnect():
    f = 24
    return animation("GREEN_OUT", 196, f, [
        track_layer(f),
        arc_layer(f, 0, keyed((0, 100), (18, 0))),
        disc_layer(f, scale=keyed((0, [100, 100, 100]), (8, [94, 94, 100]), (20, [100, 100, 100]))),
        power_layer(f, keyed((0, GREEN), (14, ORANGE))),
    ])


def cancel():
    f = 18
    return animation("CANCEL", 196, f, [
        track_layer(f),
        arc_layer(f, keyed((0, 0), (12, 25)), 25, rotation=keyed((0, 0), (12, 90), ease=EASE_OUT)),
        disc_layer(f, scale=keyed((0, [100, 100, 100]), (6, [94, 94, 100]), (16, [100, 100, 100]))),
        power_layer(f, keyed((0, AMBER), (12, ORANGE))),
    ])


# The bell (196 x 196) ----------------------------------------------------------------------------

BELL_PIVOT = (98, 52)


def bell_shapes():
    # Drawn around the pivot at the top knob, so rotating the layer swings the bell from it.
    body = path(
        [(-40, 78), (-28, 30), (0, 6), (28, 30), (40, 78)], closed=True,
        ins=[(0, 0), (0, 18), (-18, 0), (0, -18), (-6, -6)],
        outs=[(6, -6), (0, -18), (18, 0), (0, 18), (0, 0)],
    )
    # Top first: the shine over the body, the clapper hanging behind the rim.
    return [
        group("shine", [path([(-18, 62), (-14, 36), (-2, 22)]), stroke(WHITE, 4, fixed(45))]),
        group("rim", [rect(96, 12, 6), fill(ORANGE)], position=(0, 80)),
        group("body", [body, fill(ORANGE)]),
        group("knob", [ellipse(14), fill(ORANGE)], position=(0, 4)),
        group("clapper", [ellipse(18), fill(AMBER)], position=(0, 92)),
    ]


def badge_layer(frames, scale=None):
    shapes = [group("badge", [ellipse(24), stroke(WHITE, 3), fill(RED)])]
    return layer(0, "badge", shapes, frames, (130, 64), scale=scale)


def bell_intro():
    f = 40
    drop = keyed((0, [0, 0, 100]), (10, [110, 110, 100]), (16, [100, 100, 100]), ease=EASE_OUT)
    swing = keyed((8, 0), (14, -18), (20, 14), (26, -8), (32, 4), (38, 0))
    bell = layer(0, "bell", bell_shapes(), f, BELL_PIVOT, scale=drop, rotation=swing)
    badge = badge_layer(f, scale=keyed((22, [0, 0, 100]), (30, [115, 115, 100]), (36, [100, 100, 100]),
                                       ease=EASE_OUT))
    return animation("Notification Bell - Intro", 196, f, [bell, badge])


def bell_loop():
    f = 60
    swing = keyed((0, 0), (6, 10), (12, -10), (18, 6), (24, -3), (30, 0), (f, 0))
    bell = layer(0, "bell", bell_shapes(), f, BELL_PIVOT, rotation=swing)
    return animation("Notification Bell - Loop", 196, f, [bell, badge_layer(f)])


def main():
    OUT.mkdir(exist_ok=True)
    for make in (intro, click, loader, connected, disconnect, cancel, bell_intro, bell_loop):
        data = make()
        (OUT / f"{data['nm']}.json").write_text(json.dumps(data, separators=(",", ":")) + "\n")
        print("wrote", data["nm"])


if __name__ == "__main__":
    main()
