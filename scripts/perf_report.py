# SPDX-License-Identifier: MIT
"""Turns the benchmark's JSON results into doc/perf/<cpu>.md and its chart <cpu>.svg.

Called by scripts/perf-report.sh; reads one JSON file per target, library and repetition, named
<target>-<library>-<repetition>.json, the library being gcc, clang, noifunc (GCC, LDEXPL_IFUNC=OFF;
x86_64 only, since i386 has no IFUNC to leave out), gcc14 or clang19 (Debian 13's compilers).
"""
import argparse
import datetime
import glob
import json
import os
import re
import statistics
import subprocess

SHAPES = ["copied", "computed"]
TARGETS = ["x86_64", "i386"]
COMPILERS = ["gcc", "clang"]
LIBRARIES = COMPILERS + ["noifunc"]
BAR_LABELS = {"gcc": "library by GCC", "clang": "library by clang", "noifunc": "library by GCC, LDEXPL_IFUNC=OFF"}
FLOORS = [("vs_identity", "identity"), ("vs_limit", "limit"), ("vs_fscale", "FSCALE")]
# The libraries of the compilers' table, in its order: each Debian release's GCC, then clang.
COMPARED_COMPILERS = [("gcc", "GCC 12"), ("gcc14", "GCC 14"), ("clang", "clang 14"), ("clang19", "clang 19")]


def cpu_facts():
    facts = {}
    with open("/proc/cpuinfo", encoding="utf-8") as cpuinfo:
        for line in cpuinfo:
            if not line.strip():
                break
            key, _, value = line.partition(":")
            facts[key.strip()] = value.strip()
    return facts


def detect_virtualisation(kind):
    try:
        found = subprocess.run(["systemd-detect-virt", kind], capture_output=True, text=True, check=False)
    except OSError:
        return ""
    detected = found.stdout.strip()
    return "" if detected == "none" else detected


def virtualisation(facts):
    machine = detect_virtualisation("--vm")
    if machine:
        machine = f"virtual machine ({machine})"
    elif "hypervisor" in facts.get("flags", "").split():
        machine = "virtual machine (the hypervisor flag is set)"
    else:
        machine = "no hypervisor reported"
    container = detect_virtualisation("--container")
    return f"{machine}, in a container ({container})" if container else machine


def cpu_file_name(facts):
    vendor = {"AuthenticAMD": "amd", "GenuineIntel": "intel", "HygonGenuine": "hygon"}.get(
        facts.get("vendor_id", ""), re.sub(r"[^a-z0-9]+", "-", facts.get("vendor_id", "cpu").lower()))
    return f"{vendor}-family{facts.get('cpu family', 'x')}-model{facts.get('model', 'x')}"


def load(results):
    """The ratios by (target, library, shape, class, counter), and the classes in the benchmark's
    order; a latency chain's shape is "latency " and the caller's shape."""
    ratios = {}
    classes = []
    for path in sorted(glob.glob(os.path.join(results, "*.json"))):
        target, library, _ = os.path.basename(path)[:-len(".json")].split("-")
        with open(path, encoding="utf-8") as file:
            for benchmark in json.load(file)["benchmarks"]:
                name = benchmark["run_name"].replace("/manual_time", "")
                kind, shape, input_class, *way = name.split("/")
                if input_class not in classes:
                    classes.append(input_class)
                if kind == "ways":
                    if library == "gcc":  # compiled into the benchmark: the same code in every run
                        ratios.setdefault((target, "way", shape, input_class, way[0]), []).append(
                            benchmark["vs_identity"])
                    continue
                if kind == "latency":
                    shape = "latency " + shape
                for counter, _ in FLOORS:
                    key = (target, library, shape, input_class, counter)
                    ratios.setdefault(key, []).append(benchmark[counter])
                if library == "gcc":  # the floors are the benchmark's own code
                    ratios.setdefault((target, "fscale floor", shape, input_class, "vs_identity"), []).append(
                        benchmark["fscale_ns"] / benchmark["identity_ns"])
                for floor in ("identity_ns", "limit_ns", "fscale_ns"):
                    ratios.setdefault((target, library, shape, "floor", floor), []).append(benchmark[floor])
                    if input_class == "normal":  # FSCALE costs more on zeros, infinities and NaNs
                        ratios.setdefault((target, library, shape, "normal floor", floor), []).append(
                            benchmark[floor])
    return ratios, classes


def spread(values):
    return min(values), statistics.median(values), max(values)


def cell(values):
    low, middle, high = spread(values)
    return f"{middle:.2f} ({low:.2f}–{high:.2f})"


def summary(ratios, classes):
    lines = []
    for target in TARGETS:
        parts = []
        for shape in SHAPES:
            normal = statistics.median(ratios[(target, "gcc", shape, "normal", "vs_identity")])
            normal_limit = statistics.median(ratios[(target, "gcc", shape, "normal", "vs_limit")])
            worst_class = max(classes, key=lambda c: statistics.median(ratios[(target, "gcc", shape, c, "vs_identity")]))
            worst = statistics.median(ratios[(target, "gcc", shape, worst_class, "vs_identity")])
            parts.append(f"{shape}: normal {normal:.2f}× identity ({normal_limit:.2f}× limit), "
                         f"slowest {worst_class} {worst:.2f}×")
        lines.append(f"{target} (GCC): " + "; ".join(parts))
    return lines


def write_markdown(path, facts, ratios, classes, repetitions, commit, gcc, clang, debian_13, chart_name):
    date = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")
    out = [f"# Performance on {facts.get('model name', 'an unnamed CPU')}", ""]
    out += ["Summary:", ""] + [f"- {line}" for line in summary(ratios, classes)] + [""]
    out += [
        f"- CPU: \"{facts.get('model name', '?')}\", vendor {facts.get('vendor_id', '?')}, family "
        f"{facts.get('cpu family', '?')}, model {facts.get('model', '?')}, stepping {facts.get('stepping', '?')}",
        f"- Virtualisation: {virtualisation(facts)}",
        f"- Compilers: {gcc}; {clang}; Debian 13's (the compilers' table): {debian_13}",
        f"- Commit {commit}, measured {date}, {repetitions} interleaved repetitions",
        "",
        "Throughput loops of 1024 independent calls (the latency table aside); every figure is a ratio of",
        "the library's time to a floor's, timed in the same iteration: median (min–max) over the",
        "repetitions. The floors are the",
        "identity (the ABI alone), the limit (only the exponent move of a normal result) and FSCALE;",
        "doc/performance.md says what each means. The library is built by GCC or clang and timed by the",
        "same GCC-built benchmark; a last table times the x86_64 GCC-built library with LDEXPL_IFUNC=OFF.",
        "",
        f"![ratios of every class to the identity floor]({chart_name})",
        "",
    ]
    for target in TARGETS:
        for shape in SHAPES:
            floors = ", ".join(
                f"{name} {statistics.median(ratios[(target, 'gcc', shape, 'floor', key)]):.1f} ns"
                for key, name in (("identity_ns", "identity"), ("limit_ns", "limit"), ("fscale_ns", "FSCALE")))
            out += [f"## {target}, x {shape}", "", f"Floors (median): {floors}.", ""]
            header = "| class |" + "".join(f" {c}: vs {f} |" for c in ("GCC", "clang") for _, f in FLOORS)
            out += [header, "|---|" + "---|" * (len(FLOORS) * 2)]
            for input_class in classes:
                row = f"| {input_class} |"
                for compiler in COMPILERS:
                    for counter, _ in FLOORS:
                        row += f" {cell(ratios[(target, compiler, shape, input_class, counter)])} |"
                out.append(row)
            out.append("")
    out += [
        "## FSCALE for each class",
        "",
        "The FSCALE floor (x * 2^exp by FSCALE alone, as a function of the library's signature) on each",
        "class's inputs, as a ratio to the identity floor timed beside it: median (min–max). Where a class",
        "outside the normal range costs about what normal results cost, this CPU's FSCALE meets such",
        "results without a microcode assist (doc/design.md says which CPUs FSCALE scales them on). Zeros,",
        "infinities and NaNs are not scaled by the library.",
        "",
        "| class |" + "".join(f" {target}, {shape} |" for target in TARGETS for shape in SHAPES),
        "|---|" + "---|" * (len(TARGETS) * len(SHAPES)),
    ]
    for input_class in classes:
        out.append(f"| {input_class} |" + "".join(
            f" {cell(ratios[(target, 'fscale floor', shape, input_class, 'vs_identity')])} |"
            for target in TARGETS for shape in SHAPES))
    out.append("")
    out += [
        "## Compilers",
        "",
        "The library built by Debian 12's GCC 12 and clang 14 and by Debian 13's GCC 14 and clang 19 (in a",
        "trixie chroot), all timed in this run by the same GCC-built benchmark: ratios to the identity",
        "floor, median (min–max).",
        "",
    ]
    for target in TARGETS:
        for shape in SHAPES:
            out += [f"### {target}, x {shape}", "", "| class |" + "".join(f" {name} |" for _, name in COMPARED_COMPILERS),
                    "|---|" + "---|" * len(COMPARED_COMPILERS)]
            for input_class in classes:
                out.append(f"| {input_class} |" + "".join(
                    f" {cell(ratios[(target, library, shape, input_class, 'vs_identity')])} |"
                    for library, _ in COMPARED_COMPILERS))
            out.append("")
    out += [
        "## Without IFUNCs",
        "",
        "x86_64: the GCC-built library with LDEXPL_IFUNC=OFF, where the first call outside the common case",
        "asks the CPU and every later one loads the answers and branches on them, as on i386, beside the",
        "IFUNC build: ratios to the identity floor, median (min–max).",
        "",
        "| class | copied: IFUNC | copied: OFF | computed: IFUNC | computed: OFF |",
        "|---|---|---|---|---|",
    ]
    for input_class in classes:
        out.append(f"| {input_class} |" + "".join(
            f" {cell(ratios[('x86_64', library, shape, input_class, 'vs_identity')])} |"
            for shape in SHAPES for library in ("gcc", "noifunc")))
    out.append("")
    out += [
        "## Latency chains",
        "",
        "Each call's argument fetched through an index that depends on the previous result, so that no",
        "call overlaps the one before: ratios to the identity floor's chain, median (min–max).",
        "",
    ]
    for target in TARGETS:
        out += [f"### {target}", "", "| class |" + "".join(
            f" {shape}: {compiler} |" for shape in SHAPES for compiler in ("GCC", "clang")),
            "|---|" + "---|" * (len(SHAPES) * len(COMPILERS))]
        for input_class in classes:
            out.append(f"| {input_class} |" + "".join(
                f" {cell(ratios[(target, compiler, 'latency ' + shape, input_class, 'vs_identity')])} |"
                for shape in SHAPES for compiler in COMPILERS))
        out.append("")
    out += [
        "## Each way of raising flags, forced",
        "",
        "The scaling path's own code with each way of raising flags forced, with the integer scaling and",
        "(marked +fscale) with FSCALE outside the normal range, compiled into the benchmark and called",
        "directly, not through the entry point: ratios to the identity floor, median (min–max), to compare",
        "them with each other on this CPU. The library takes the choice made for the CPU (doc/design.md).",
        "",
    ]
    for target in TARGETS:
        for shape in SHAPES:
            ways = sorted({key[4] for key in ratios if key[:3] == (target, "way", shape)})
            if not ways:
                continue
            out += [f"### {target}, x {shape}", "", "| class |" + "".join(f" {way} |" for way in ways),
                    "|---|" + "---|" * len(ways)]
            for input_class in classes:
                if (target, "way", shape, input_class, ways[0]) not in ratios:
                    continue
                out.append(f"| {input_class} |" + "".join(
                    f" {cell(ratios[(target, 'way', shape, input_class, way)])} |" for way in ways))
            out.append("")
    with open(path, "w", encoding="utf-8") as file:
        file.write("\n".join(out))


def write_chart(path, facts, ratios, classes):
    import matplotlib  # Debian's python3-matplotlib

    matplotlib.use("svg")
    matplotlib.rcParams["svg.fonttype"] = "none"
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(2, 2, figsize=(12, 8), sharey=True)
    for row, target in enumerate(TARGETS):
        for column, shape in enumerate(SHAPES):
            axis = axes[row][column]
            positions = range(len(classes))
            libraries = [library for library in LIBRARIES
                         if (target, library, shape, "normal", "vs_identity") in ratios]
            width = 0.8 / len(libraries)
            for index, library in enumerate(libraries):
                offset = (index - (len(libraries) - 1) / 2) * width
                medians = [statistics.median(ratios[(target, library, shape, c, "vs_identity")]) for c in classes]
                axis.bar([p + offset for p in positions], medians, width, label=BAR_LABELS[library])
            limit = statistics.median(ratios[(target, "gcc", shape, "floor", "limit_ns")]) / statistics.median(
                ratios[(target, "gcc", shape, "floor", "identity_ns")])
            scaled = [c for c in classes if c != "zero_inf_nan"]
            fscale = [statistics.median(ratios[(target, "fscale floor", shape, c, "vs_identity")]) for c in scaled]
            axis.axhline(1.0, color="black", linewidth=1, label="identity floor")
            axis.axhline(limit, color="green", linestyle="--", linewidth=1, label="limit floor")
            axis.plot([classes.index(c) for c in scaled], fscale, color="red", linestyle=":", marker="o",
                      linewidth=1, label="FSCALE floor, each class")
            axis.set_title(f"{target}, x {shape}")
            axis.set_xticks(list(positions))
            axis.set_xticklabels(classes, rotation=30, ha="right")
            axis.set_ylabel("time / identity floor")
    handles, labels = axes[0][0].get_legend_handles_labels()
    figure.legend(handles, labels, loc="lower center", ncol=3, fontsize="small")
    figure.suptitle(f"ldexpl throughput on {facts.get('model name', '?')} (family {facts.get('cpu family', '?')}, "
                    f"model {facts.get('model', '?')}): ratio to the identity floor, medians")
    figure.tight_layout(rect=(0, 0.07, 1, 1))
    figure.savefig(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--results", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--gcc", required=True)
    parser.add_argument("--clang", required=True)
    parser.add_argument("--debian-13-compilers", required=True, help="Debian 13's g++ and clang versions")
    parser.add_argument("--commit", required=True, help="the commit the libraries were built from")
    arguments = parser.parse_args()
    facts = cpu_facts()
    ratios, classes = load(arguments.results)
    repetitions = len(glob.glob(os.path.join(arguments.results, "x86_64-gcc-*.json")))
    commit = arguments.commit
    name = cpu_file_name(facts)
    markdown = os.path.join(arguments.out_dir, name + ".md")
    chart = os.path.join(arguments.out_dir, name + ".svg")
    write_chart(chart, facts, ratios, classes)
    write_markdown(markdown, facts, ratios, classes, repetitions, commit, arguments.gcc, arguments.clang,
                   arguments.debian_13_compilers, name + ".svg")
    print(f"wrote {markdown} and {chart}")
    for line in summary(ratios, classes):
        print(line)


if __name__ == "__main__":
    main()
