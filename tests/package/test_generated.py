"""The files written from the classes' descriptions are current, and the descriptions hold."""

import importlib.util
import inspect
import re

import _tavrel
from tavrel import _core
import pytest
from package_support import REPOSITORY

import tavrel
from tavrel._describe import CLASSES

_spec = importlib.util.spec_from_file_location("generate", REPOSITORY / "tools" / "generate.py")
generate = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(generate)


@pytest.mark.parametrize("path", list(generate.outputs()), ids=lambda path: path.name)
def test_the_generated_file_is_current(path):
    # Run `python tools/generate.py` after changing a description.
    assert path.read_text(encoding="utf-8") == generate.outputs()[path]


def test_every_class_is_described_once_in_the_order_of_tavrel_all():
    assert [d.name for d in CLASSES] == [*_tavrel.__all__, *_core.__all__]
    requests = [d.request.name for d in CLASSES if d.request is not None]
    aliases = [d.request.alias for d in CLASSES if d.request is not None and d.request.alias]
    assert len(set(requests + aliases)) == len(requests) + len(aliases)


@pytest.mark.parametrize("described", [d for d in CLASSES if d.module == "tavrel._core"], ids=lambda described: described.name)
def test_a_package_class_documents_its_signature_summary_and_definition(described):
    cls = described.cls
    assert cls.__text_signature__ == described.signature
    assert str(inspect.signature(cls)) == described.signature
    assert cls.__doc__ == described.summary + ("\n\n" + described.definition if described.definition else "")
    assert cls.__doc__.startswith(described.summary)


def test_a_package_class_repr_names_its_parameters():
    assert repr(tavrel.WilderRelativeStrengthIndex(14)) == "WilderRelativeStrengthIndex(period=14)"
    assert repr(tavrel.BollingerBands(20, 2.5)) == "BollingerBands(period=20, deviations=2.5)"
    assert repr(tavrel.OnBalanceVolume()) == "OnBalanceVolume()"
    macd = tavrel.StandardMovingAverageConvergenceDivergence()
    assert eval(repr(macd), vars(tavrel)).lookback() == macd.lookback()


@pytest.mark.parametrize("described", [d for d in CLASSES if d.input is not None], ids=lambda described: described.name)
def test_the_warmup_formula_is_the_lookback(described):
    names = [p.name for p in described.parameters if p.type == "int"]
    periods = [7 * (i + 1) + 2 for i in range(len(names))]
    assert _core.lookback(described.build(periods)) == described.warmup(dict(zip(names, periods)))


def test_every_class_with_a_constructor_says_what_its_snapshot_holds():
    # The guide's table of the snapshot format is written from these texts.
    assert [d.name for d in CLASSES if d.constructible and not d.saved] == []
    assert "`Bar` | open, high, low, close (floats); volume | none |" in generate.snapshot_table()


def test_the_fixed_surface_of_tavrel_classes_stays_as_it_was():
    for name in _tavrel.__all__:
        cls = getattr(_tavrel, name)
        assert not hasattr(cls, "lookback")
        if name != "Signal":  # a Signal shows its member's name
            assert cls.__repr__ is object.__repr__


def guide_sections():
    """Each class's section of the guide, by class name."""
    text = (REPOSITORY / "docs" / "guide.md").read_text(encoding="utf-8")
    return dict(re.findall(r"^## (\w+)\n(.*?)(?=^## |\Z)", text, re.MULTILINE | re.DOTALL))


@pytest.mark.parametrize("described", [d for d in CLASSES if d.module == "tavrel._core"], ids=lambda described: described.name)
def test_the_guide_prose_states_the_lookback_the_class_has(described):
    # The prose explains the warm-up in its own words; the number it gives must be the
    # class's own lookback(), as the generated facts give it.
    section = guide_sections()[described.name]
    prose = re.sub(r"<!-- facts: .*?<!-- end facts -->", "", section, flags=re.DOTALL)
    if not prose.strip():
        return  # a section of generated facts alone, which state the lookback
    stated = re.findall(r"`lookback\(\)` is [^`\d]*?(`[^`]+`|\d+)", prose)
    assert stated, "the prose says what lookback() is"
    names = [p.name for p in described.parameters if p.type == "int"]
    for periods in ([5, 11, 17][: len(names)], [2, 3, 40][: len(names)]):
        values = dict(zip(names, periods))
        for formula in stated:
            expression = formula.strip("`").replace("−", "-").replace("×", "*")
            assert eval(expression, {"__builtins__": {}}, values) == described.warmup(values), formula


def test_repr_reads_no_borrow_so_it_works_while_the_object_is_in_use():
    average = tavrel.WeightedMovingAverage(3)
    seen = []

    class Price:
        def __float__(self):
            # next() holds the object's exclusive borrow while it converts its input.
            seen.append(repr(average))
            return 1.0

    average.next(Price())
    assert seen == ["WeightedMovingAverage(period=3)"]


def test_lookback_of_an_object_in_use_is_refused():
    average = _tavrel.SimpleMovingAverage(3)

    class Price:
        def __float__(self):
            _core.lookback(average)
            return 1.0

    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        average.next(Price())
    assert _core.lookback(average) == 2


@pytest.mark.parametrize("described", [d for d in CLASSES if d.constructible], ids=lambda described: described.name)
def test_the_guide_prose_writes_the_signature_the_class_has(described):
    # `Name(period, deviations=2.0)` in the prose is the signature; `Name(3)` is a call, and
    # so is `Name()` of a class that has parameters.
    form = r"\([A-Za-z_][^`]*\)" if described.parameters else r"\(\)"
    written = re.findall(rf"`{described.name}({form})`", guide_sections()[described.name])
    assert written, "the section shows the constructor"
    assert set(written) == {described.signature}


@pytest.mark.parametrize("name, group_end", [("WeightedMovingAverage", "## The standard bar classes"),
                                             ("Aroon", "## The original classes")])
def test_a_package_class_without_a_section_gets_one_at_the_end_of_its_group(name, group_end):
    text = (REPOSITORY / "docs" / "guide.md").read_text(encoding="utf-8")
    without = re.sub(rf"^## {name}\n.*?(?=^## )", "", text, count=1, flags=re.MULTILINE | re.DOTALL)
    assert f"## {name}\n" not in without
    written = generate.guide(without)
    facts = generate.guide_facts(next(d for d in CLASSES if d.name == name))
    assert f"\n## {name}\n\n{facts}\n\n{group_end}\n" in written
    assert generate.guide(written) == written


def test_an_original_class_without_a_section_is_refused():
    text = (REPOSITORY / "docs" / "guide.md").read_text(encoding="utf-8")
    without = re.sub(r"^## RateOfChange\n.*?(?=^## )", "", text, count=1, flags=re.MULTILINE | re.DOTALL)
    with pytest.raises(ValueError, match="no section ## RateOfChange"):
        generate.guide(without)


def test_a_request_the_guide_has_no_row_for_gets_one_after_the_standard_family():
    text = (REPOSITORY / "docs" / "guide.md").read_text(encoding="utf-8")
    without = re.sub(r"^\| `donchian\[:period=20\]` \|.*\n", "", text, count=1, flags=re.MULTILINE)
    assert "| `donchian[:period=20]`" not in without
    written = generate.guide(without)
    row = generate.request_row(next(d for d in CLASSES if d.name == "DonchianChannels"))
    assert row == ("| `donchian[:period=20]` | `donchian_10_upper`, `donchian_10_middle`, `donchian_10_lower` |"
                   " `DonchianChannels`, fed high and low (TA-Lib DONCHIAN) | period-1 |")
    lines = written.splitlines()
    # After the standard family's last row, before the original classes' rows that follow it.
    assert lines[lines.index(row) + 1] == "| `min[:period=30]` | `min_20` | `Minimum` | period-1 |"
    assert generate.guide(written) == written
