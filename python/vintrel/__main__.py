# SPDX-License-Identifier: BSD-2-Clause
"""python3 -m vintrel: the vintrel command (see vintrel.cli)."""
import sys

from .cli import main

sys.exit(main())
