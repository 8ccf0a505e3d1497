"""The layer check against planted includes: each back edge it must refuse, and the edges
the tree relies on that it must let through."""
import importlib.util
import pathlib
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / 'scripts' / 'check-layers.py'
spec = importlib.util.spec_from_file_location('check_layers', SCRIPT)
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)

REFUSED = [
    ('storage/database/pool.cpp', 'engine/settings/settings_service.hpp'),
    ('engine/secrets/secret_accounts.cpp', 'engine/settings/provider_profiles.hpp'),
    ('engine/ai/provider_http.cpp', 'engine/settings/provider_checks.hpp'),
    ('engine/language/language_pair.hpp', 'engine/translation/translation_request.hpp'),
    ('engine/speech/speech_service.hpp', 'engine/translation/translation_service.hpp'),
    ('engine/translation/translation_session.cpp', 'engine/speech/speech_request.hpp'),
    ('engine/secrets/key_redaction.cpp', 'engine/language/language_mode.hpp'),
    ('engine/settings/settings_service.hpp', 'engine/services.hpp'),
    ('engine/newfolder/thing.cpp', 'engine/secrets/secret_accounts.hpp'),
    ('app/core_services.cpp', 'platform/linux/system_secret_store.hpp'),
    ('app/run.cpp', 'platform/posix/xdg_data_dir.hpp'),
    ('main.cpp', 'platform/windows/win32_window.hpp'),
    ('platform/shell/bridge_router.cpp', 'platform/linux/linux_shell.hpp'),
    ('platform/windows/win32_window.cpp', 'platform/posix/single_instance.hpp'),
]

ALLOWED = [
    ('engine/ai/provider_http.cpp', 'engine/provider_rules/provider_registry.hpp'),
    ('engine/settings/provider_checks.cpp', 'engine/ai/provider.hpp'),
    ('engine/speech/speech_service.hpp', 'engine/requests/request_service.hpp'),
    ('engine/translation/active_provider.cpp', 'engine/language/language_pair.hpp'),
    ('engine/services.hpp', 'engine/speech/speech_service.hpp'),
    ('engine/settings/ready_provider.cpp', 'engine/settings/speech_presets.hpp'),
    ('commands/app.hpp', 'engine/services.hpp'),
    ('app/run.cpp', 'platform/platform.hpp'),
    ('platform/linux/linux_platform.cpp', 'platform/posix/xdg_data_dir.hpp'),
    ('platform/linux/linux_platform.cpp', 'platform/linux/linux_shell.hpp'),
]


class ProblemTest(unittest.TestCase):
    def test_refused_edges(self):
        for source, target in REFUSED:
            with self.subTest(source=source, target=target):
                self.assertIsNotNone(check_layers.problem(source, target))

    def test_allowed_edges(self):
        for source, target in ALLOWED:
            with self.subTest(source=source, target=target):
                self.assertIsNone(check_layers.problem(source, target))


class PlantedTreeTest(unittest.TestCase):
    """The whole run over a small tree: a planted back edge fails it and names the line."""

    def run_tree(self, files):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                file = pathlib.Path(root) / 'src' / path
                file.parent.mkdir(parents=True, exist_ok=True)
                file.write_text(text, encoding='utf-8')
            return check_layers.main(['check-layers.py', root])

    # (what the tree shows, its files, the check's exit status)
    TREES = [
        ('an engine back edge', {
            'engine/settings/settings_service.hpp': '#pragma once\n',
            'engine/secrets/secret_accounts.cpp': '#include <string>\n#include "engine/settings/settings_service.hpp"\n',
        }, 1),
        ('an engine back edge in angle brackets', {
            'engine/settings/settings_service.hpp': '#pragma once\n',
            'engine/secrets/secret_accounts.cpp': '#include <string>\n#include <engine/settings/settings_service.hpp>\n',
        }, 1),
        ('app including a Linux header', {
            'platform/linux/linux_shell.hpp': '#pragma once\n',
            'app/run.cpp': '#include "platform/linux/linux_shell.hpp"\n',
        }, 1),
        ('downward edges', {
            'engine/secrets/secret_accounts.hpp': '#pragma once\n',
            'engine/settings/provider_profiles.cpp': '#include "engine/secrets/secret_accounts.hpp"\n',
            'platform/platform.hpp': '#pragma once\n',
            'app/run.cpp': '#include <platform/platform.hpp>\n#include <vector>\n',
        }, 0),
    ]

    def test_trees(self):
        for name, files, status in self.TREES:
            with self.subTest(name):
                self.assertEqual(self.run_tree(files), status)

if __name__ == '__main__':
    unittest.main()
