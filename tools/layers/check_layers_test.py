#!/usr/bin/env python3
"""Runs the layer checker on small source trees, each showing one fault it must find."""
import io
import os
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

README = textwrap.dedent("""\
    # Source

    ## Layers, bottom-up

    | Layer | Folder | Namespace | Owns |
    |---|---|---|---|
    | base | `common` | `app::common` | shared helpers |
    | domain | `store` | `app::store` | the archive |
    | domain | `chat` | `app::talk` | the chat |
    | root | `main.cpp` | none | the entry point |

    ## Something else

    | not | `a layer` |
    """)

CLEAN = {
    'common/text.h': '#pragma once\nnamespace app::inline common {\nnamespace detail {}\n}\n',
    'store/store.h': '#include "common/text.h"\nnamespace app::store {}\n',
    'store/store.cpp': ('#include "store/store.h"\n#include <vector>\n#include "generated_pages.h"\n'
                        'namespace app::store {\nnamespace {\nint x = 1\'000;\n}\n}\n'),
    'chat/chat.cpp': ('#include "store/store.h"\n#include "../common/text.h"\n'
                      'namespace app::talk {\nnamespace fs = std::filesystem;\n'
                      'const char* s = R"(namespace app::store {)";\nconst char* t = "}";\nchar c = \'}\';\n'
                      'namespace intent {}\n}  // namespace app::talk\n'),
    'main.cpp': '#include "chat/chat.h"\nint main() { return app::talk::run(); }\n',
    'chat/chat.h': '// #include "main.cpp" is only a comment\n// namespace app::store {\n',
}


def run(files, readme=README):
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, 'src')
        for path, text in {**files, 'README.md': readme}.items():
            os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
            with open(os.path.join(src, path), 'w', encoding='utf-8') as file:
                file.write(text)
        out = io.StringIO()
        faults = check_layers.check(src, os.path.join(src, 'README.md'), out)
        return faults, out.getvalue()


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_runs_downward_passes(self):
        faults, out = run(CLEAN)
        self.assertEqual(faults, 0, out)
        self.assertIn('all running down', out)

    def test_each_fault_is_named_where_it_is(self):
        cases = [
            ('an upward include', {'common/text.h': '#pragma once\n#include "store/store.h"\n'},
             ['src/common/text.h:2: includes "store/store.h": common (base) sits below store (domain)']),
            ('a relative include that climbs', {'store/store.h': '\n\n#include "../chat/chat.h"\n'},
             ['src/store/store.h:3: includes "../chat/chat.h"']),
            ('a folder the table does not list', {'extra/extra.cpp': '#include "common/text.h"\n'},
             ['src/extra: not in the layer table']),
            ('a folder the table lists but src/ lacks', {'chat/chat.cpp': None, 'chat/chat.h': None},
             ['lists `chat`, which holds no source']),
            ('another folder\'s namespace', {'chat/chat.h': '#pragma once\n\nnamespace app::store {}\n'},
             ['src/chat/chat.h:3: declares namespace app::store: the namespace of chat is `app::talk`']),
            ('a namespace outside the folder\'s, after it closes',
             {'store/store.h': 'namespace app::store {\n}\nnamespace detail {}\n'},
             ['src/store/store.h:3: declares namespace detail: the namespace of store is `app::store`']),
            ('a named namespace where none is declared', {'main.cpp': 'namespace app {}\n'},
             ['src/main.cpp:1: declares namespace app: the namespace of main.cpp is none']),
            ('a circle between folders', {'store/store.cpp': '#include "chat/chat.h"\n'},
             ['include circle between folders: chat -> store -> chat',
              'src/chat/chat.cpp:1: includes "store/store.h"',
              'src/store/store.cpp:1: includes "chat/chat.h"']),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                files = {path: text for path, text in {**CLEAN, **change}.items() if text is not None}
                faults, out = run(files)
                self.assertGreater(faults, 0, out)
                for line in expected:
                    self.assertIn(line, out)

    def test_a_readme_without_a_layer_table_is_an_error(self):
        with self.assertRaises(ValueError):
            run(CLEAN, readme='# Source\n\nNo table here.\n')


if __name__ == '__main__':
    unittest.main()
