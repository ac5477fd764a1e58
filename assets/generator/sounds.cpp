// The recordings: short effects, and four music themes rendered into circular buffers, so that
// whatever rings past the end of a loop goes on at its start and the seam never clicks.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "assets/generator/assets.h"
#include "assets/generator/rng.h"
#include "assets/generator/wav.h"

namespace tam::gen {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Equal temperament around note 69 = 440 Hz; twelve notes up doubles the result, so 81 gives 880
// Hz.
double midiHz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// The curve is flat at both ends, so fades built on it start and stop without a corner that could
// be heard as a click.
double smooth01(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// A stereo buffer; a circular one wraps every sample written past either end.
struct Track {
    Track(long frames, bool circular) : n(frames), loop(circular), l(frames, 0.0), r(frames, 0.0) {}
    long n;
    bool loop;
    std::vector<double> l, r;

    void add(long i, double vl, double vr) {
        // The second modulo is for negative frames: with n = 100, i = -3 gives -3, then 97.
        if (loop)
            i = ((i % n) + n) % n;
        else if (i < 0 || i >= n)
            return;
        l[static_cast<std::size_t>(i)] += vl;
        r[static_cast<std::size_t>(i)] += vr;
    }
    // Adds frame by frame without wrapping, so the other track must have at least n frames.
    void mixIn(const Track& other, double gain) {
        for (long i = 0; i < n; ++i) {
            l[static_cast<std::size_t>(i)] += gain * other.l[static_cast<std::size_t>(i)];
            r[static_cast<std::size_t>(i)] += gain * other.r[static_cast<std::size_t>(i)];
        }
    }
};

// Equal-power pan: -1 left, +1 right.
void panGains(double pan, double& gl, double& gr) {
    // Pan 0 gives an angle of pi/4 and both gains 1; pan +1 gives 0 left and about 1.414 right.
    // The squares add up to 2 at every pan. Outside -1..1 one gain would turn negative.
    const double a = (pan + 1) * std::numbers::pi / 4;
    gl = std::cos(a) * std::sqrt(2.0);
    gr = std::sin(a) * std::sqrt(2.0);
}

// Renders a sound that starts at a (fractional) frame and lasts `seconds`, sample by sample.
void render(Track& t, double start, double seconds, int rate, double gain, double pan,
            const std::function<double(double)>& sample) {
    double gl, gr;
    panGains(pan, gl, gr);
    // The first whole frame at or after the start. A start of 100.25 begins at frame 101 with time
    // 0.75 / rate, so notes keep their place between frames and the time is never negative.
    const long first = static_cast<long>(std::ceil(start));
    // The last frame can fall just past `seconds`; the envelopes passed in here have reached zero
    // by then.
    const long count = static_cast<long>(seconds * rate) + 1;
    for (long i = 0; i < count; ++i) {
        const double time = (first + i - start) / rate;
        // The callback runs once for each frame, in order, even for frames the track drops. The
        // instruments rely on this, since their oscillators and filters step forward on each call.
        const double v = sample(time) * gain;
        t.add(first + i, v * gl, v * gr);
    }
}

// --- Oscillators ------------------------------------------------------------------------------

// PolyBLEP step correction: takes the aliasing edge out of naive saw and square waves.
double polyBlep(double t, double dt) {
    // t is the phase and dt its step per sample; only the sample on either side of the wrap is
    // corrected. At phase 0 the plain saw is -1 and this returns -1, so the saw gives 0, the
    // middle of its jump.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// A phase accumulator. Adding up steps lets the frequency change from sample to sample without a
// jump in the wave. Each wave method also advances the phase, so call just one of them per sample
// on one Osc.
struct Osc {
    double phase = 0;  // in cycles
    double saw(double hz, int rate) {
        const double dt = hz / rate;
        double v = 2 * phase - 1 - polyBlep(phase, dt);
        advance(dt);
        return v;
    }
    // Centred on zero whatever the duty: a narrow pulse would otherwise carry an offset that follows
    // each note's envelope, a thump below hearing that takes up headroom.
    double pulse(double hz, int rate, double duty) {
        const double dt = hz / rate;
        double v = phase < duty ? 1.0 : -1.0;
        v += polyBlep(phase, dt);
        // Shifts the phase so that the falling edge at `duty` sits at zero, where polyBlep()
        // corrects. Adding 1 keeps the argument of fmod from going negative: phase 0.1 with duty
        // 0.25 becomes 0.85.
        v -= polyBlep(std::fmod(phase - duty + 1.0, 1.0), dt);
        advance(dt);
        // The mean of the raw wave is 2 * duty - 1. For duty 0.25 that is -0.5, so the levels
        // become 1.5 for a quarter of the cycle and -0.5 for the rest, which cancel.
        return v - (2 * duty - 1);
    }
    double sine(double hz, int rate) {
        const double v = std::sin(kTwoPi * phase);
        advance(hz / rate);
        return v;
    }
    void advance(double dt) {
        phase += dt;
        phase -= std::floor(phase);
    }
};

// Topology-preserving state-variable filter.
struct Svf {
    // The two integrator states carry the filter from one sample to the next, so each voice needs
    // its own Svf. The three outputs belong to the latest run().
    double ic1 = 0, ic2 = 0;
    double low = 0, band = 0, high = 0;
    void run(double x, double hz, double q, int rate) {
        // The tangent below grows without bound towards half the sample rate, so the cutoff stops
        // at 0.45 of it. The coefficients are worked out on each call, which lets callers sweep
        // the cutoff per sample.
        hz = std::clamp(hz, 20.0, rate * 0.45);
        const double g = std::tan(std::numbers::pi * hz / rate), k = 1.0 / q;
        const double a1 = 1.0 / (1.0 + g * (g + k)), a2 = g * a1, a3 = g * a2;
        const double v3 = x - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        // Both states must be updated after v1 and v2, which are computed from the old ones.
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        low = v2, band = v1, high = x - k * v1 - v2;
    }
};

// Attack, decay to sustain, hold until the gate closes, release to exactly zero.
double adsr(double t, double attack, double decay, double sustain, double gate, double release) {
    if (t < 0) return 0;
    if (t < attack) return smooth01(t / attack);
    // `decay` is a time constant, not a length. With attack 0.003, decay 0.09 and sustain 0.45 the
    // level at 0.093 s is 0.45 + 0.55 * 0.368, about 0.65.
    if (t < gate) return sustain + (1 - sustain) * std::exp(-(t - attack) / decay);
    // Works out the level the hold had reached when the gate closed, so that the release carries
    // on from there. The max keeps the exponent from turning positive, and the level from passing
    // 1, when the gate is shorter than the attack.
    const double level = sustain + (1 - sustain) * std::exp(-(std::max(gate, attack) - attack) / decay);
    const double x = (t - gate) / release;
    if (x >= 1) return 0;
    return level * (1 - x) * (1 - x);
}

// Fades the last `seconds` of a finite sound to silence.
double tail(double t, double length, double seconds) {
    // Stays 1 until length - seconds and is 0 from length on: tail(x, 0.32, 0.04) begins to fall
    // at 0.28 s. An exponential decay alone would never reach zero and would be cut off with a
    // step.
    return 1 - smooth01((t - (length - seconds)) / seconds);
}

// --- Instruments ------------------------------------------------------------------------------

struct Song {
    // A loop of n frames cut into equal steps, which need not be whole frames.
    Song(long frames, int sampleRate, int stepCount) : rate(sampleRate), n(frames), steps(stepCount) {}
    int rate;
    long n;
    int steps;
    // Multiplies from the start of the loop, so fractions do not pile up: in a loop of 41175
    // frames and 16 steps, step 3 is at 7720.3125.
    double at(double step) const { return step * static_cast<double>(n) / steps; }
    double stepSeconds() const { return static_cast<double>(n) / steps / rate; }
};

void kick(Track& t, const Song& s, double step, double gain, double punch = 1.0) {
    Osc o;
    const int rate = s.rate;
    render(t, s.at(step), 0.32, rate, gain, 0, [&, rate](double x) {
        // The pitch drops from 48 + 120 * punch to 48 Hz: from 168 Hz at punch 1 and from 132 Hz
        // at 0.7.
        const double hz = 48 + 120 * punch * std::exp(-x / 0.028);
        const double env = smooth01(x / 0.0015) * std::exp(-x / 0.12) * tail(x, 0.32, 0.04);
        // The tanh flattens the tops of the sine and so adds harmonics; the envelope is applied
        // after it, so the shape of the wave stays the same as the hit fades.
        return std::tanh(1.6 * o.sine(hz, rate)) * env;
    });
}

void snare(Track& t, const Song& s, double step, double gain, Rng& rng, double decay = 0.075,
           double pan = 0.05) {
    Osc o;
    Svf f;
    const int rate = s.rate;
    // After five time constants the noise is down to about 0.7 percent, and tail() takes away the
    // rest.
    const double length = decay * 5;
    render(t, s.at(step), length, rate, gain, pan, [&, rate](double x) {
        // Draws one random number per frame from the caller's generator, so changing the length or
        // order of hits changes the noise of later ones that share it.
        f.run(rng.signedUnit(), 2400, 0.7, rate);
        const double noise = f.band * 1.6 + f.high * 0.35;
        const double tone = o.sine(185 - 30 * std::exp(-x / 0.01), rate) * std::exp(-x / 0.045);
        return (noise * std::exp(-x / decay) + 0.6 * tone) * smooth01(x / 0.001) * tail(x, length, 0.03);
    });
}

void hat(Track& t, const Song& s, double step, double gain, Rng& rng, double decay, double pan) {
    Svf f;
    const int rate = s.rate;
    // The lower limit keeps even a very short hit longer than its 0.02 s tail.
    const double length = std::max(0.05, decay * 6);
    render(t, s.at(step), length, rate, gain, pan, [&, rate](double x) {
        f.run(rng.signedUnit(), 7500, 0.9, rate);
        return f.high * std::exp(-x / decay) * smooth01(x / 0.0007) * tail(x, length, 0.02);
    });
}

// A plucked pulse wave (the chip voice) with a touch of vibrato.
void chipNote(Track& t, const Song& s, double step, double steps, double note, double gain, double pan,
              double duty) {
    Osc o, lfo;
    Svf f;
    const int rate = s.rate;
    // The gate counts steps, while the release is in seconds and comes on top. In theme1 0.62
    // steps are 0.072 s, so a note ends at 0.122 s, slightly after the next one starts at 0.117 s.
    const double gate = steps * s.stepSeconds();
    const double release = 0.05;
    render(t, s.at(step), gate + release, rate, gain, pan, [&, rate](double x) {
        // The vibrato swings by 0.4 percent, about 7 cents, and fades in over 0.15 s so that the
        // attack is in tune.
        const double vib = 1 + 0.004 * lfo.sine(6.0, rate) * smooth01(x / 0.15);
        f.run(o.pulse(midiHz(note) * vib, rate, duty), 5200, 0.7, rate);
        return f.low * adsr(x, 0.003, 0.09, 0.45, gate, release);
    });
}

// A bass saw through a low-pass that closes after each attack.
void sawBass(Track& t, const Song& s, double step, double steps, double note, double gain, double cutoff,
             double envAmount, double q = 1.1) {
    // The two saws lie 0.4 percent apart and beat slowly, about 0.44 times a second at 110 Hz; the
    // sine sounds an octave below them.
    Osc a, b, sub;
    Svf f;
    const int rate = s.rate;
    const double gate = steps * s.stepSeconds();
    const double release = 0.04;
    render(t, s.at(step), gate + release, rate, gain, 0, [&, rate](double x) {
        const double hz = midiHz(note);
        const double raw =
            0.5 * a.saw(hz, rate) + 0.5 * b.saw(hz * 1.004, rate) + 0.5 * sub.sine(hz / 2, rate);
        // The cutoff falls to its resting value with a time constant of 70 ms; theme1 goes from
        // 1980 to 380 Hz.
        f.run(raw, cutoff + envAmount * std::exp(-x / 0.07), q, rate);
        return f.low * adsr(x, 0.004, 0.2, 0.7, gate, release);
    });
}

// Two-operator FM: a bell-like electric piano.
void fmBell(Track& t, const Song& s, double step, double seconds, double note, double gain, double pan,
            double ratio = 2.0, double index = 1.8) {
    Osc mod, car, body;
    const int rate = s.rate;
    const double length = seconds;
    render(t, s.at(step), length, rate, gain, pan, [&, rate](double x) {
        const double hz = midiHz(note);
        // The modulation depth falls from 2.05 to 0.25 with the default index, so the strike is
        // bright and the ring close to a plain sine.
        const double i = index * std::exp(-x / 0.18) + 0.25;
        const double m = mod.sine(hz * ratio, rate);
        // The modulator is added to the carrier's angle, which sine() cannot do, so the phase is
        // read directly and has to be advanced by hand on the next line.
        const double v = std::sin(kTwoPi * car.phase + i * m);
        car.advance(hz / rate);
        const double b = body.sine(hz, rate) * 0.35;
        // Low notes ring longer: the time constant is about 0.42 s at 440 Hz and 0.55 s at 220 Hz.
        return (v + b) * smooth01(x / 0.002) * std::exp(-x / (0.28 + 60.0 / hz)) * tail(x, length, 0.08);
    });
}

// Detuned saws through a soft low-pass: a pad, fading in and out.
void pad(Track& t, const Song& s, double step, double steps, double note, double gain, double pan,
         double cutoff, double attack, double release) {
    Osc o[3];
    Svf f;
    const int rate = s.rate;
    const double gate = steps * s.stepSeconds();
    render(t, s.at(step), gate + release, rate, gain, pan, [&, rate](double x) {
        const double hz = midiHz(note);
        // The outer saws are a little flat and sharp of the middle one, so the three drift against
        // each other; dividing by 3 below brings the sum back to the level of one.
        const double v = o[0].saw(hz * 0.996, rate) + o[1].saw(hz, rate) + o[2].saw(hz * 1.005, rate);
        f.run(v / 3, cutoff, 0.6, rate);
        // With sustain 1 the decay term vanishes, and the pad holds full level from the end of the
        // attack until the gate closes.
        return f.low * adsr(x, attack, 1.0, 1.0, gate, release);
    });
}

// A soft sine bass with a little second harmonic.
void sineBass(Track& t, const Song& s, double step, double steps, double note, double gain) {
    Osc a, b;
    const int rate = s.rate;
    const double gate = steps * s.stepSeconds();
    const double release = 0.08;
    render(t, s.at(step), gate + release, rate, gain, 0, [&, rate](double x) {
        const double hz = midiHz(note);
        return (a.sine(hz, rate) + 0.3 * b.sine(hz * 2, rate)) * adsr(x, 0.006, 0.3, 0.75, gate, release);
    });
}

// A saw pluck: bright at the attack, darker as it rings.
void pluck(Track& t, const Song& s, double step, double note, double gain, double pan, double seconds) {
    Osc a, b;
    Svf f;
    const int rate = s.rate;
    render(t, s.at(step), seconds, rate, gain, pan, [&, rate](double x) {
        const double hz = midiHz(note);
        // The square lies an octave up and slightly sharp, so it slowly shifts against the saw.
        // The cutoff starts at 5900 Hz and settles towards 700 Hz.
        f.run(a.saw(hz, rate) + 0.6 * b.pulse(hz * 2.001, rate, 0.5), 700 + 5200 * std::exp(-x / 0.06), 1.3,
              rate);
        return f.low * smooth01(x / 0.002) * std::exp(-x / 0.22) * tail(x, seconds, 0.06);
    });
}

// A brassy chord stab.
void stab(Track& t, const Song& s, double step, double steps, std::initializer_list<double> notes,
          double gain) {
    int voice = 0;
    for (double note : notes) {
        Osc a, b;
        Svf f;
        const int rate = s.rate;
        const double gate = steps * s.stepSeconds();
        // Three notes land at -0.45, 0 and 0.45. A fifth note would get 1.35, outside the range
        // panGains() is made for.
        const double pan = (voice++ - 1) * 0.45;
        render(t, s.at(step), gate + 0.06, rate, gain, pan, [&, rate](double x) {
            const double hz = midiHz(note);
            f.run(0.5 * (a.saw(hz, rate) + b.saw(hz * 1.006, rate)), 900 + 3800 * std::exp(-x / 0.05), 1.0,
                  rate);
            return f.low * adsr(x, 0.004, 0.08, 0.6, gate, 0.06);
        });
    }
}

// --- Loop effects ------------------------------------------------------------------------------

// A ping-pong echo on a circular buffer: its steady state, so the echoes of the loop's end are
// already heard at its start.
void pingPong(Track& dry, const Track& send, long delay, double feedback) {
    // A copy of the send, kept unchanged as the x of the equation below. The dry track must be at
    // least as long as the send.
    Track wet(send.n, true);
    wet.mixIn(send, 1.0);
    // Soften the repeats a little: a symmetric three-tap smoothing, exact on a circle.
    auto smooth = [](std::vector<double>& v) {
        const long n = static_cast<long>(v.size());
        // The result goes to a second buffer because each output needs the old value of its left
        // neighbour. The weights add up to 1, so a constant level passes unchanged.
        std::vector<double> o(v.size());
        for (long i = 0; i < n; ++i)
            o[static_cast<std::size_t>(i)] = 0.25 * v[static_cast<std::size_t>((i + n - 1) % n)] +
                                             0.5 * v[static_cast<std::size_t>(i)] +
                                             0.25 * v[static_cast<std::size_t>((i + 1) % n)];
        v.swap(o);
    };
    // y = x + smooth(g * swap(delay(y))), iterated until the remainder is far below one sample step.
    Track y = wet;
    // Each round shrinks the remaining error at least by the feedback factor: at 0.45, the largest
    // used here, 24 rounds leave about 5e-9 of it. Feedback must stay well below 1, or the rounds
    // do not settle.
    for (int round = 0; round < 24; ++round) {
        Track fed(send.n, true);
        for (long i = 0; i < send.n; ++i) {
            // Frames before the delay read from the end of the loop: with 84000 frames and a delay
            // of 10500, frame 0 reads frame 73500.
            const long j = ((i - delay) % send.n + send.n) % send.n;
            // Left is fed from right and right from left, so each repeat changes sides.
            fed.l[static_cast<std::size_t>(i)] = feedback * y.r[static_cast<std::size_t>(j)];
            fed.r[static_cast<std::size_t>(i)] = feedback * y.l[static_cast<std::size_t>(j)];
        }
        smooth(fed.l), smooth(fed.r);
        // The send is added after the smoothing, so only the repeats get duller, a little more
        // each time round.
        fed.mixIn(wet, 1.0);
        y = std::move(fed);
    }
    // Only the echoes go to the mix; the send itself is already in it.
    for (long i = 0; i < send.n; ++i) {
        dry.l[static_cast<std::size_t>(i)] +=
            y.l[static_cast<std::size_t>(i)] - send.l[static_cast<std::size_t>(i)];
        dry.r[static_cast<std::size_t>(i)] +=
            y.r[static_cast<std::size_t>(i)] - send.r[static_cast<std::size_t>(i)];
    }
}

// Takes out each channel's mean. A loop repeats, so its offset is a constant and is simply taken
// away; a finite sound loses its offset as a broad bump over the span where it sounds, so that it
// still starts and ends in silence and its silent stretches stay exactly silent.
void removeDc(Track& t) {
    for (std::vector<double>* channel : {&t.l, &t.r}) {
        std::vector<double>& v = *channel;
        if (t.loop) {
            double sum = 0;
            for (double x : v) sum += x;
            const double mean = sum / static_cast<double>(v.size());
            for (double& x : v) x -= mean;
            continue;
        }
        const auto first = std::find_if(v.begin(), v.end(), [](double x) { return x != 0; });
        // A channel of pure silence has no last sounding frame to look for.
        if (first == v.end()) continue;
        // base() points one past the element the reverse search found, hence the - 1.
        const auto last = std::find_if(v.rbegin(), v.rend(), [](double x) { return x != 0; }).base() - 1;
        const std::size_t a = static_cast<std::size_t>(first - v.begin());
        const std::size_t span = static_cast<std::size_t>(last - first);
        // With only one or two frames the window below has practically no weight, and dividing by
        // it would blow up.
        if (span < 2) continue;
        std::vector<double> w(span + 1);
        double sum = 0, weight = 0;
        for (std::size_t i = 0; i <= span; ++i) {
            const double s = std::sin(std::numbers::pi * static_cast<double>(i) / static_cast<double>(span));
            // The window is zero at both ends of the span and 1 in the middle, so the correction
            // adds no step at the edges.
            w[i] = s * s;
            sum += v[a + i];
            weight += w[i];
        }
        // Scaled so that the bump takes away exactly the sum: over a span of 20 the weights add up
        // to 10, so a sum of 3 gives k = 0.3 and removes 3 in all.
        const double k = sum / weight;
        for (std::size_t i = 0; i <= span; ++i) v[a + i] -= k * w[i];
    }
}

// Scales to a fixed peak below full scale.
void normalize(Track& t, double peak) {
    // The tiny starting value avoids a division by zero on a silent track. One factor serves both
    // channels, which keeps the stereo balance.
    double m = 1e-12;
    for (long i = 0; i < t.n; ++i)
        m = std::max(
            {m, std::abs(t.l[static_cast<std::size_t>(i)]), std::abs(t.r[static_cast<std::size_t>(i)])});
    const double k = peak / m;
    for (long i = 0; i < t.n; ++i)
        t.l[static_cast<std::size_t>(i)] *= k, t.r[static_cast<std::size_t>(i)] *= k;
}

// One channel gets the mean of left and right; any other count gets left-right pairs, so only 1
// and 2 give data that fits the count.
std::vector<double> interleave(const Track& t, int channels) {
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(t.n * channels));
    for (long i = 0; i < t.n; ++i) {
        if (channels == 1) {
            out.push_back(0.5 * (t.l[static_cast<std::size_t>(i)] + t.r[static_cast<std::size_t>(i)]));
        } else {
            out.push_back(t.l[static_cast<std::size_t>(i)]);
            out.push_back(t.r[static_cast<std::size_t>(i)]);
        }
    }
    return out;
}

// Peaks for normalize(); beep() uses a lower one of its own.
constexpr double kThemePeak = 0.82;
constexpr double kEffectPeak = 0.86;

// --- Themes ------------------------------------------------------------------------------------

// Theme 1: a bright chip tune, sixteenths at about 129 beats a minute.
Track theme1() {
    Song s(41175, 22050, 16);
    // The lead has its own track because only it is sent to the echo; the bass and drums stay dry.
    Track mix(s.n, true), lead(s.n, true);
    Rng rng(0x7E1);
    const double bass[8] = {45, 57, 45, 57, 41, 53, 43, 55};
    for (int i = 0; i < 8; ++i) sawBass(mix, s, i * 2, 1.7, bass[i], 0.42, 380, 1600);
    const double tune[16] = {69, 72, 76, 81, 79, 76, 72, 76, 77, 72, 69, 72, 79, 74, 71, 74};
    for (int i = 0; i < 16; ++i) chipNote(lead, s, i, 0.62, tune[i], 0.2, (i % 2) ? 0.25 : -0.25, 0.25);
    // A second, higher voice on the beats.
    const double high[4] = {88, 84, 84, 86};
    for (int i = 0; i < 4; ++i) chipNote(lead, s, i * 4 + 2, 1.6, high[i], 0.08, 0.5, 0.5);
    mix.mixIn(lead, 1.0);
    pingPong(mix, lead, static_cast<long>(std::lround(s.at(3))), 0.32);
    for (int b = 0; b < 4; ++b) kick(mix, s, b * 4, 0.62);
    // The drums share one generator, so adding, moving or lengthening a hit changes the noise of
    // those called after it.
    snare(mix, s, 4, 0.34, rng);
    snare(mix, s, 12, 0.34, rng);
    for (int i = 1; i < 16; i += 2) hat(mix, s, i, 0.11, rng, 0.018, 0.3);
    hat(mix, s, 14, 0.09, rng, 0.07, -0.3);
    // The mean goes first, because taking it away moves the peaks that normalize() measures.
    removeDc(mix);
    normalize(mix, kThemePeak);
    return mix;
}

// Theme 2: a dreamy FM piano in triplets over a pad, twelve steps of exactly 7000 frames.
Track theme2() {
    Song s(84000, 44100, 12);
    Track mix(s.n, true), keys(s.n, true);
    Rng rng(0x7E2);
    const double arp[12] = {74, 78, 81, 86, 81, 78, 71, 74, 78, 79, 83, 81};
    // Each note lasts 0.9 s, far longer than a step, and late ones wrap: the last starts at frame
    // 77000, runs 39690 frames and ends near frame 32690 of the next pass.
    for (int i = 0; i < 12; ++i) fmBell(keys, s, i, 0.9, arp[i], 0.17, (i % 3 - 1) * 0.4);
    mix.mixIn(keys, 1.0);
    pingPong(mix, keys, static_cast<long>(std::lround(s.at(1.5))), 0.35);
    sineBass(mix, s, 0, 5.6, 38, 0.36);
    sineBass(mix, s, 6, 2.6, 35, 0.36);
    sineBass(mix, s, 9, 1.3, 31, 0.36);
    sineBass(mix, s, 10.5, 1.3, 33, 0.36);
    const double chords[3][3] = {{50, 54, 57}, {47, 50, 54}, {43, 47, 50}};
    // Chords overlap a little: the first closes its gate at 5.4 steps, 0.857 s, and fades until
    // 1.017 s, while the second enters at 0.952 s.
    const double starts[3] = {0, 6, 9}, lengths[3] = {6, 3, 3};
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 3; ++v)
            pad(mix, s, starts[c], lengths[c] - 0.6, chords[c][v], 0.05, (v - 1) * 0.6, 1400, 0.12, 0.16);
    kick(mix, s, 0, 0.45, 0.7);
    kick(mix, s, 6, 0.38, 0.7);
    // Every third hat is louder, which marks the triplets.
    for (int i = 0; i < 12; ++i) hat(mix, s, i, (i % 3 == 0) ? 0.07 : 0.045, rng, 0.03, (i % 2) ? 0.4 : -0.4);
    snare(mix, s, 3, 0.16, rng, 0.05, -0.2);
    snare(mix, s, 9, 0.16, rng, 0.05, 0.2);
    removeDc(mix);
    normalize(mix, kThemePeak);
    return mix;
}

// Theme 3: slow and dark: a filtered pad, a deep bass and plucks echoing across the stereo field.
Track theme3() {
    Song s(95413, 44100, 8);
    Track mix(s.n, true), plucks(s.n, true);
    Rng rng(0x7E3);
    const double em[3] = {52, 55, 59}, cmaj7[4] = {48, 52, 55, 59};
    for (int v = 0; v < 3; ++v) pad(mix, s, 0, 3.6, em[v], 0.07, (v - 1) * 0.5, 900, 0.25, 0.35);
    // The second chord closes at step 7.6 and its release of 0.35 s runs about 0.24 s into the
    // start of the loop, under the first chord's fade-in.
    for (int v = 0; v < 4; ++v) pad(mix, s, 4, 3.6, cmaj7[v], 0.06, (v - 1.5) * 0.4, 900, 0.25, 0.35);
    sineBass(mix, s, 0, 2.7, 40, 0.42);
    sineBass(mix, s, 3, 0.8, 40, 0.34);
    sineBass(mix, s, 4, 2.7, 36, 0.42);
    sineBass(mix, s, 7, 0.8, 38, 0.34);
    const double line[8] = {76, 71, 79, 78, 76, 67, 71, 74};
    for (int i = 0; i < 8; ++i) pluck(plucks, s, i, line[i], 0.16, (i % 2) ? 0.45 : -0.45, 0.7);
    pluck(plucks, s, 5.5, 83, 0.08, 0.6, 0.5);
    mix.mixIn(plucks, 1.0);
    // One and a half steps, 17890 frames, so the repeats of a pluck fall halfway between the steps
    // and then on one.
    pingPong(mix, plucks, static_cast<long>(std::lround(s.at(1.5))), 0.45);
    kick(mix, s, 0, 0.55, 0.9);
    kick(mix, s, 4, 0.55, 0.9);
    kick(mix, s, 5.5, 0.3, 0.9);
    snare(mix, s, 2, 0.3, rng, 0.12);
    snare(mix, s, 6, 0.3, rng, 0.12);
    // Two hats per step, the second one late by 0.08 steps, about 22 ms, for a slight swing: they
    // fall at 0, 0.58, 1, 1.58 and so on.
    for (int i = 0; i < 16; ++i)
        hat(mix, s, i * 0.5 + ((i % 2) ? 0.08 : 0.0), (i % 2) ? 0.04 : 0.06, rng, 0.02, 0.35);
    removeDc(mix);
    normalize(mix, kThemePeak);
    return mix;
}

// Theme 4: fast and driving: a squelchy sixteenth bass, chord stabs, a hard beat and a short riff.
Track theme4() {
    Song s(77670, 44100, 16);
    Track mix(s.n, true), riff(s.n, true);
    Rng rng(0x7E4);
    const double bass[16] = {40, 52, 40, 40, 52, 40, 50, 40, 43, 55, 43, 43, 45, 57, 47, 50};
    // The filter falls from 2860 to 260 Hz on each note, and the higher q makes that sweep stand
    // out.
    for (int i = 0; i < 16; ++i) sawBass(mix, s, i, 0.8, bass[i], 0.36, 260, 2600, 1.8);
    // The stabs fall on steps 0, 3, 6, 10 and 13, against the even beat of the kick.
    stab(mix, s, 0, 0.7, {64, 67, 71}, 0.07);
    stab(mix, s, 3, 0.7, {64, 67, 71}, 0.07);
    stab(mix, s, 6, 0.7, {64, 67, 71}, 0.07);
    stab(mix, s, 10, 0.7, {67, 71, 74}, 0.07);
    stab(mix, s, 13, 0.7, {69, 73, 76}, 0.07);
    // A -1 is a rest, skipped by the test in the loop. The riff fills only steps 8 to 15, the
    // second half of the loop.
    const double tune[8] = {71, -1, 74, 76, 79, -1, 78, 76};
    for (int i = 0; i < 8; ++i)
        if (tune[i] > 0) chipNote(riff, s, 8 + i, 0.8, tune[i], 0.13, 0.2, 0.5);
    mix.mixIn(riff, 1.0);
    pingPong(mix, riff, static_cast<long>(std::lround(s.at(2))), 0.3);
    for (int b = 0; b < 4; ++b) kick(mix, s, b * 4, 0.7, 1.2);
    kick(mix, s, 14, 0.45, 1.2);
    snare(mix, s, 4, 0.42, rng, 0.08);
    snare(mix, s, 12, 0.42, rng, 0.08);
    snare(mix, s, 15, 0.16, rng, 0.04);
    for (int i = 0; i < 16; ++i) hat(mix, s, i, (i % 2) ? 0.09 : 0.05, rng, 0.015, 0.3);
    // Longer hats on top of the short ones at steps 2, 6, 10 and 14, halfway between the main
    // kicks.
    for (int i = 2; i < 16; i += 4) hat(mix, s, i, 0.07, rng, 0.08, -0.3);
    removeDc(mix);
    normalize(mix, kThemePeak);
    return mix;
}

// --- Effects -----------------------------------------------------------------------------------

Track effect(long frames, int rate, const std::function<double(double)>& f) {
    // Effects are not circular, so removeDc() treats them as finite sounds. f is called once per
    // frame in order and may keep state, and its value goes to both channels.
    Track t(frames, false);
    for (long i = 0; i < frames; ++i) {
        const double v = f(static_cast<double>(i) / rate);
        t.l[static_cast<std::size_t>(i)] = v;
        t.r[static_cast<std::size_t>(i)] = v;
    }
    return t;
}

Track beep() {
    const int rate = 22050;
    const long n = 7545;
    Osc a, b;
    Track t = effect(n, rate, [&](double x) {
        // The pitch sinks by 4 percent, from 1046.5 to about 1005 Hz, within the first tenth of a
        // second or so.
        const double hz = 1046.5 * (1 - 0.04 * (1 - std::exp(-x / 0.03)));
        // Faded out while still a few steps of the 8-bit recording loud, then silent to the end.
        const double env = smooth01(x / 0.002) * std::exp(-x / 0.045) * tail(x, 0.17, 0.05);
        return (a.sine(hz, rate) + 0.22 * b.sine(hz * 2, rate)) * env;
    });
    // The sound is over after 0.17 s of a buffer of 0.34 s; the correction covers only the
    // sounding part.
    removeDc(t);
    normalize(t, 0.7);
    return t;
}

Track crash() {
    const int rate = 22050;
    const long n = 3020;
    const double length = static_cast<double>(n) / rate;
    Rng rng(0xC4A5);
    Svf band, hi;
    Osc tone;
    // Crackles: short bursts scattered over the first 80 ms.
    std::vector<double> crackleAt;
    // The times are drawn before any noise, so the number of crackles also shifts the noise that
    // follows.
    for (int i = 0; i < 9; ++i) crackleAt.push_back(0.004 + rng.uniform() * 0.08);
    Track t = effect(n, rate, [&](double x) {
        // One noise value feeds both filters and the crackles, so they are different colours of
        // the same noise.
        const double w = rng.signedUnit();
        band.run(w, 2300, 1.1, rate);
        hi.run(w, 5000, 0.7, rate);
        double v = (1.4 * band.band + 0.5 * hi.high) * std::exp(-x / 0.028);
        for (double c : crackleAt)
            if (x >= c && x < c + 0.0025) v += 0.9 * w * std::exp(-(x - c) / 0.0008) * std::exp(-x / 0.06);
        // The tone slides from 430 to 310 Hz over the length of the sound, but fades with a time
        // constant of 14 ms, so little of the slide is heard.
        v += 0.5 * std::tanh(3 * tone.sine(430 - 120 * x / length, rate)) * std::exp(-x / 0.014);
        return v * smooth01(x / 0.0008) * tail(x, length, 0.02);
    });
    removeDc(t);
    normalize(t, kEffectPeak);
    return t;
}

Track solidClunk() {
    const int rate = 22050;
    const long n = 3923;
    const double length = static_cast<double>(n) / rate;
    Rng rng(0x5011D);
    const double freqs[5] = {311, 742, 1158, 1707, 2420};
    const double amps[5] = {0.5, 0.36, 0.28, 0.2, 0.12};
    // The higher a partial, the faster it dies, from 70 ms at 311 Hz to 17 ms at 2420 Hz, so the
    // sound darkens as it rings.
    const double decays[5] = {0.07, 0.05, 0.034, 0.024, 0.017};
    Osc partial[5], thud;
    Svf click;
    Track t = effect(n, rate, [&](double x) {
        double v = 0;
        for (int k = 0; k < 5; ++k) v += amps[k] * partial[k].sine(freqs[k], rate) * std::exp(-x / decays[k]);
        v += 0.55 * thud.sine(120 - 40 * std::exp(-x / 0.01), rate) * std::exp(-x / 0.028);
        click.run(rng.signedUnit(), 3500, 0.8, rate);
        // The noise has a time constant of 2.5 ms and only marks the moment of impact.
        v += 0.5 * click.band * std::exp(-x / 0.0025);
        return v * smooth01(x / 0.0008) * tail(x, length, 0.03);
    });
    removeDc(t);
    normalize(t, kEffectPeak);
    return t;
}

// A noise burst through a closing low-pass, a thump beneath, crackles on top.
Track blast(long n, int rate, double decay, double startCut, double endCut, double secondBurst,
            std::uint64_t seed) {
    const double length = static_cast<double>(n) / rate;
    Rng rng(seed);
    Svf lp1, lp2, crackle;
    Osc thump;
    std::vector<double> pops;
    for (int i = 0; i < 14; ++i) pops.push_back(rng.uniform() * 0.45);
    Track t = effect(n, rate, [&](double x) {
        const double w = rng.signedUnit();
        // The cutoff closes twice as fast as the loudness falls: with decay 0.42 it goes from 1800
        // towards 110 Hz with a time constant of 0.21 s.
        const double cut = endCut + (startCut - endCut) * std::exp(-x / (decay * 0.5));
        lp1.run(w, cut, 0.6, rate);
        // A second filter in series doubles the steepness of the slope.
        lp2.run(lp1.low, cut, 0.6, rate);
        double env = std::exp(-x / decay) * (0.8 + 0.6 * std::exp(-x / 0.05));
        // A secondBurst of 0 switches the second burst off; otherwise it fades in over 4 ms.
        if (secondBurst > 0 && x > secondBurst)
            env += 0.7 * smooth01((x - secondBurst) / 0.004) * std::exp(-(x - secondBurst) / (decay * 0.8));
        double v = 2.6 * lp2.low * env;
        v += 0.7 * thump.sine(42 + 55 * std::exp(-x / 0.04), rate) * std::exp(-x / 0.16);
        // The filter runs on every frame, not only inside the pops, so that its state is already
        // settled when a pop opens.
        crackle.run(w, 2600, 1.0, rate);
        for (double p : pops)
            if (x >= p && x < p + 0.006)
                v += 0.8 * crackle.band * std::exp(-(x - p) / 0.0015) * std::exp(-x / 0.3);
        return v * smooth01(x / 0.003) * tail(x, length, 0.12);
    });
    removeDc(t);
    normalize(t, kEffectPeak);
    return t;
}

Track extraLife() {
    const int rate = 22050;
    const long n = 19806;
    const double length = static_cast<double>(n) / rate;
    Track t(n, false);
    const double notes[6] = {72, 76, 79, 84, 88, 91};
    for (int i = 0; i < 6; ++i) {
        // Notes start 75 ms apart, 1653.75 frames, and render() takes care of the fraction.
        const double start = i * 0.075 * rate;
        const double pan = -0.7 + 0.28 * i;
        // The first five notes last 0.32 s; the last one rings for about 0.52 s, to 2 ms before
        // the end of the buffer, so its tail is not cut off.
        const double seconds = i == 5 ? length - i * 0.075 - 0.002 : 0.32;
        Osc a, b, shimmer;
        const double note = notes[i];
        render(t, start, seconds, rate, 0.3, pan, [&, note, seconds](double x) {
            const double hz = midiHz(note);
            // The square fades four times faster than the envelope around it, so each note starts
            // hard and rings on as a sine with a wavering octave.
            const double v = 0.6 * a.pulse(hz, rate, 0.5) * std::exp(-x / 0.05) + b.sine(hz, rate) +
                             0.3 * shimmer.sine(hz * 2.0 * (1 + 0.003 * std::sin(kTwoPi * 7 * x)), rate);
            return v * smooth01(x / 0.003) * std::exp(-x / 0.22) * tail(x, seconds, 0.06);
        });
    }
    // A last chord rings under the top note.
    for (double note : {84.0, 88.0}) {
        Osc a;
        // Same start and length as the top note, so the chord ends together with it.
        const double start = 5 * 0.075 * rate;
        const double seconds = length - 5 * 0.075 - 0.002;
        render(t, start, seconds, rate, 0.14, note == 84 ? -0.4 : 0.4, [&, note, seconds](double x) {
            return a.sine(midiHz(note), rate) * smooth01(x / 0.01) * std::exp(-x / 0.25) *
                   tail(x, seconds, 0.08);
        });
    }
    removeDc(t);
    normalize(t, kEffectPeak);
    return t;
}

// The rate only goes into the wave format, nothing is resampled here, so it must be the one the
// track was rendered with.
AssetFile wave(const char* name, const Track& t, int channels, int rate, int bits) {
    return {std::string(name) + ".wav", wavFile(WaveFormat{channels, rate, bits}, interleave(t, channels))};
}

}  // namespace

// Renders every recording afresh. Each one seeds its own generator or uses none, so the order of
// these calls does not affect the sound.
std::vector<AssetFile> makeRecordings() {
    std::vector<AssetFile> out;
    out.push_back(wave("Beep", beep(), 1, 22050, 8));
    out.push_back(wave("Explosion2", blast(32818, 22050, 0.42, 1800, 110, 0.2, 0xB1A52), 1, 22050, 8));
    out.push_back(wave("solido", solidClunk(), 1, 22050, 16));
    out.push_back(wave("crash", crash(), 1, 22050, 8));
    out.push_back(wave("Explosion", blast(12038, 11025, 0.26, 2600, 180, 0.0, 0xB1A51), 1, 11025, 16));
    out.push_back(wave("NuevaVida", extraLife(), 2, 22050, 16));
    out.push_back(wave("Tema1", theme1(), 2, 22050, 16));
    out.push_back(wave("Tema2", theme2(), 2, 44100, 16));
    out.push_back(wave("Tema3", theme3(), 2, 44100, 16));
    out.push_back(wave("Tema4", theme4(), 2, 44100, 16));
    return out;
}

}  // namespace tam::gen
