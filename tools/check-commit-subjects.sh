#!/bin/sh
# Fails when a commit subject is longer than 72 characters, for the commits
# made since the base recorded in tools/commit-subjects-base (the history
# before it keeps its long subjects). A subject says what changed; the why
# goes in the body.
#
# Runs anywhere the tree is: outside a git checkout it checks nothing. In a
# shallow clone that lacks the base, every commit present is newer than the
# base (the base is an ancestor beyond the clone's depth), so all of them
# are checked.
#
# usage: sh tools/check-commit-subjects.sh [LIMIT]
limit=${1:-72}
cd "$(dirname "$0")/.." || exit 1
if ! command -v git >/dev/null 2>&1 || ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "commit subjects: not a git checkout; not checked"
  exit 0
fi
base=$(sed -n 's/^\([0-9a-f]\{7,40\}\).*/\1/p' tools/commit-subjects-base | head -n 1)
if [ -z "$base" ]; then
  echo "commit subjects: tools/commit-subjects-base names no commit"
  exit 1
fi
if git cat-file -e "$base^{commit}" 2>/dev/null; then
  range="$base..HEAD"
elif [ "$(git rev-parse --is-shallow-repository)" = true ]; then
  range=HEAD
else
  echo "commit subjects: the base $base recorded in tools/commit-subjects-base is not in this history"
  exit 1
fi
long=$(git log --format='%h %s' "$range" | awk -v limit="$limit" 'length($0) - index($0, " ") > limit')
if [ -n "$long" ]; then
  echo "commit subjects longer than $limit characters (put the why in the body):"
  echo "$long"
  exit 1
fi
echo "commit subjects: $(git rev-list --count "$range") since the base, none over $limit characters"
