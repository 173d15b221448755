"""What a run left in a folder, for the scripts that compare two builds' runs."""
import os


def files_in(directory):
    """Every file below directory, by its path relative to it, with its bytes."""
    found = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, directory)] = f.read()
    return found
