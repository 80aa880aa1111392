-- The access rules of the backend kit, case by case, on the platform stand-in
-- with the kit applied. Run by the cluster's superuser.
--
-- Each case runs in a transaction of its own that is always rolled back, as
-- the platform's services run a request: the role of the caller (anon,
-- authenticated or service_role) and the caller's JWT claims are set for the
-- transaction, then the request's statement runs in the form the service
-- gives it. A case expects a number of rows ("rows=N") or an SQLSTATE
-- ("error=42501": refused by a privilege or a row-level policy; 23505: a
-- duplicate; 23514: a check constraint). An optional check then runs as the
-- superuser inside the same transaction and must answer true.
--
-- Machine A is aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa, machine B
-- bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb.
\set ON_ERROR_STOP on
set client_min_messages = notice;

create schema kit_test;

create table kit_test.caller (
    who text primary key,
    role text not null,
    claims jsonb not null
);
insert into kit_test.caller values
    ('anon', 'anon', '{"role": "anon", "iss": "supabase"}'),
    ('machine A', 'authenticated',
     '{"sub": "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa", "role": "authenticated", "aud": "authenticated",
       "email": "harvester-a@machines.example", "aal": "aal1", "is_anonymous": false}'),
    ('machine B', 'authenticated',
     '{"sub": "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb", "role": "authenticated", "aud": "authenticated",
       "email": "harvester-b@machines.example", "aal": "aal1", "is_anonymous": false}'),
    ('service', 'service_role', '{"role": "service_role", "iss": "supabase"}');

create table kit_test.rule_case (
    ord serial primary key,
    name text not null,
    who text not null references kit_test.caller (who),
    statement text not null,
    expect text not null check (expect ~ '^(rows=[0-9]+|error=[0-9A-Z]{5})$'),
    verify text,
    -- The storage service's name of the request's route (storage.operation()).
    operation text
);

-- An error report as the REST service inserts it: the columns of the JSON
-- body, read with the table's column types, and "RETURNING 1" for a request
-- that asks for no row back. `members` holds the JSON members; the program sends all
-- eight of the first list, in this order.
create function kit_test.report_insert(members jsonb) returns text
    language plpgsql
as $$
declare
    types constant jsonb := '{"application": "text", "build": "bigint", "platform": "text", "context": "text",
        "occurred_at": "timestamptz", "fingerprint": "text", "message": "text", "stack": "text",
        "user_id": "uuid", "received_at": "timestamptz"}';
    columns text[] := '{}';
    definitions text[] := '{}';
    key text;
begin
    for key in select jsonb_object_keys(members) loop
        columns := columns || quote_ident(key);
        definitions := definitions || (quote_ident(key) || ' ' || (types ->> key));
    end loop;
    return format('insert into public.client_error (%s) select %s from json_to_recordset(%L::json) as _ (%s) returning 1',
                  array_to_string(columns, ', '), array_to_string(columns, ', '),
                  jsonb_build_array(members)::text, array_to_string(definitions, ', '));
end
$$;

-- The program's row with some members replaced or added.
create function kit_test.program_report(changes jsonb default '{}') returns text
    language sql
as $$
    select kit_test.report_insert(jsonb_build_object(
        'application', 'vedurix-uploader', 'build', 26101101, 'platform', 'windows', 'context', 'async',
        'occurred_at', '2025-03-04T09:15:27.120Z',
        'fingerprint', 'BackendFormatError: at AppReleaseDao::latest | at readAppVersionStatus',
        'message', 'The answer is no JSON list of rows', 'stack', '') || changes)
$$;

-- The storage service's statements for an upload without overwrite, one with
-- overwrite, a listing (the search matches a name prefix inside the folder,
-- without regard to case), a download, a change of metadata, a move and a
-- removal.
insert into kit_test.rule_case (name, who, statement, expect, verify, operation) values
    ('hpr: a machine uploads into its own folder', 'machine A',
     $$insert into storage.objects (bucket_id, name, owner, owner_id, metadata)
       values ('hpr', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/Avverkning-12.hpr_0123456789abcdef0123456789abcdef.gz',
               'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', '{"size": 120}')$$,
     'rows=1', null, 'storage.object.upload'),
    ('hpr: a second upload under a name already there is a duplicate', 'machine A',
     $$insert into storage.objects (bucket_id, name, owner, owner_id)
       values ('hpr', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/Asen-ost-3.hpr_00112233445566778899aabbccddeeff.gz',
               'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa')$$,
     'error=23505', null, 'storage.object.upload'),
    ('hpr: an upload asking to overwrite its own object is refused', 'machine A',
     $$insert into storage.objects (bucket_id, name, owner, owner_id, metadata)
       values ('hpr', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/Asen-ost-3.hpr_00112233445566778899aabbccddeeff.gz',
               'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', '{"size": 1}')
       on conflict (bucket_id, name) do update set metadata = excluded.metadata, updated_at = now()$$,
     'error=42501', null, 'storage.object.upload'),
    ('hpr: no upload into another machine''s folder', 'machine A',
     $$insert into storage.objects (bucket_id, name, owner, owner_id)
       values ('hpr', 'bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb/Avverkning-12.hpr_0123456789abcdef0123456789abcdef.gz',
               'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa')$$,
     'error=42501', null, 'storage.object.upload'),
    ('hpr: no upload at the bucket''s root', 'machine A',
     $$insert into storage.objects (bucket_id, name, owner, owner_id)
       values ('hpr', 'Avverkning-12.hpr_0123456789abcdef0123456789abcdef.gz',
               'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa')$$,
     'error=42501', null, 'storage.object.upload'),
    ('hpr: no upload into a folder whose name only begins with the machine''s id', 'machine A',
     $$insert into storage.objects (bucket_id, name, owner, owner_id)
       values ('hpr', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa0/Avverkning-12.hpr_0123456789abcdef0123456789abcdef.gz',
               'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa')$$,
     'error=42501', null, 'storage.object.upload'),
    ('hpr: no upload with only the publishable key', 'anon',
     $$insert into storage.objects (bucket_id, name, owner, owner_id)
       values ('hpr', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/Avverkning-12.hpr_0123456789abcdef0123456789abcdef.gz', null, null)$$,
     'error=42501', null, 'storage.object.upload'),
    ('hpr: a machine finds its own file by key', 'machine A',
     $$select name from storage.objects
       where bucket_id = 'hpr' and name ilike 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/' || 'Asen-ost-3.hpr_00112233445566778899aabbccddeeff.gz' || '%'$$,
     'rows=1', null, 'storage.object.list'),
    ('hpr: a machine finds nothing in another machine''s folder', 'machine A',
     $$select name from storage.objects
       where bucket_id = 'hpr' and name ilike 'bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb/' || 'Asen-ost-3.hpr_00112233445566778899aabbccddeeff.gz' || '%'$$,
     'rows=0', null, 'storage.object.list'),
    ('hpr: the other machine does find that file', 'machine B',
     $$select name from storage.objects
       where bucket_id = 'hpr' and name ilike 'bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb/' || 'Asen-ost-3.hpr_00112233445566778899aabbccddeeff.gz' || '%'$$,
     'rows=1', null, 'storage.object.list'),
    ('hpr: a listing of the whole bucket shows only the machine''s own files', 'machine A',
     $$select name from storage.objects where bucket_id = 'hpr'$$,
     'rows=1', null, 'storage.object.list'),
    ('hpr: no download of another machine''s file', 'machine A',
     $$select id from storage.objects
       where bucket_id = 'hpr' and name = 'bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb/Asen-ost-3.hpr_00112233445566778899aabbccddeeff.gz'$$,
     'rows=0', null, 'storage.object.get_authenticated'),
    ('hpr: nothing to see with only the publishable key', 'anon',
     $$select name from storage.objects where bucket_id = 'hpr'$$,
     'rows=0', null, 'storage.object.list'),
    ('hpr: a machine changes nothing of its own file', 'machine A',
     $$update storage.objects set metadata = '{"size": 1}', updated_at = now()
       where bucket_id = 'hpr' and name = 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/Asen-ost-3.hpr_00112233445566778899aabbccddeeff.gz'$$,
     'rows=0', null, 'storage.object.upload_update'),
    ('hpr: a machine moves nothing', 'machine A',
     $$update storage.objects set name = 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/moved.gz'
       where bucket_id = 'hpr' and name = 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/Asen-ost-3.hpr_00112233445566778899aabbccddeeff.gz'$$,
     'rows=0', null, 'storage.object.move'),
    ('hpr: a machine deletes nothing of its own', 'machine A',
     $$delete from storage.objects
       where bucket_id = 'hpr' and name = 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/Asen-ost-3.hpr_00112233445566778899aabbccddeeff.gz'$$,
     'rows=0', null, 'storage.object.delete'),
    ('hpr: a machine deletes nothing of another machine''s', 'machine A',
     $$delete from storage.objects
       where bucket_id = 'hpr' and name = 'bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb/Asen-ost-3.hpr_00112233445566778899aabbccddeeff.gz'$$,
     'rows=0', null, 'storage.object.delete'),
    ('hpr: the service key does change the machine''s file', 'service',
     $$update storage.objects set metadata = '{"size": 1}', updated_at = now()
       where bucket_id = 'hpr' and name = 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/Asen-ost-3.hpr_00112233445566778899aabbccddeeff.gz'$$,
     'rows=1', null, 'storage.object.upload_update'),
    ('hpr: the service key does delete another machine''s file', 'service',
     $$delete from storage.objects
       where bucket_id = 'hpr' and name = 'bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb/Asen-ost-3.hpr_00112233445566778899aabbccddeeff.gz'$$,
     'rows=1', null, 'storage.object.delete'),
    ('software: a signed-in machine downloads the installer', 'machine A',
     $$select id from storage.objects where bucket_id = 'software' and name = 'installers/2025/setup-42.exe'$$,
     'rows=1', null, 'storage.object.get_authenticated'),
    ('software: the installer downloads with only the publishable key', 'anon',
     $$select id from storage.objects where bucket_id = 'software' and name = 'installers/2025/setup-42.exe'$$,
     'rows=1', null, 'storage.object.get_authenticated'),
    ('software: a machine uploads nothing', 'machine A',
     $$insert into storage.objects (bucket_id, name, owner, owner_id)
       values ('software', 'installers/2025/setup-43.exe', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa')$$,
     'error=42501', null, 'storage.object.upload'),
    ('software: a machine uploads nothing into a folder named after itself', 'machine A',
     $$insert into storage.objects (bucket_id, name, owner, owner_id)
       values ('software', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/setup-43.exe', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa')$$,
     'error=42501', null, 'storage.object.upload'),
    ('software: a machine replaces no installer', 'machine A',
     $$update storage.objects set metadata = '{"size": 1}' where bucket_id = 'software'$$,
     'rows=0', null, 'storage.object.upload_update'),
    ('software: the service key uploads an installer', 'service',
     $$insert into storage.objects (bucket_id, name) values ('software', 'installers/2025/setup-43.exe')$$,
     'rows=1', null, 'storage.object.upload'),
    ('buckets: both are there and private', 'service',
     $$select id from storage.buckets where (id, public) in (('hpr', false), ('software', false))$$,
     'rows=2', null, 'storage.bucket.list');

-- Routes other than the plain upload: signing an upload link checks the
-- insert rule once and lets the link's later upload replace the object, and a
-- copy writes an object whose bytes never passed the upload route.
insert into kit_test.rule_case (name, who, statement, expect, verify, operation) values
    ('hpr: a machine signs no upload link, even for a free name in its own folder', 'machine A',
     $$insert into storage.objects (bucket_id, name, owner, owner_id)
       values ('hpr', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/Avverkning-13.hpr_0123456789abcdef0123456789abcdef.gz',
               'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa')$$,
     'error=42501', null, 'storage.object.sign_upload_url'),
    ('hpr: no upload through a signed link as the machine', 'machine A',
     $$insert into storage.objects (bucket_id, name, owner, owner_id)
       values ('hpr', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/Avverkning-13.hpr_0123456789abcdef0123456789abcdef.gz',
               'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa')$$,
     'error=42501', null, 'storage.object.upload_signed'),
    ('hpr: a machine copies nothing, not even within its own folder', 'machine A',
     $$insert into storage.objects (bucket_id, name, owner, owner_id, metadata)
       select bucket_id, 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/copy.hpr_00112233445566778899aabbccddeeff.gz',
              owner, owner_id, metadata
       from storage.objects
       where bucket_id = 'hpr' and name = 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/Asen-ost-3.hpr_00112233445566778899aabbccddeeff.gz'$$,
     'error=42501', null, 'storage.object.copy'),
    ('hpr: a machine moves nothing to a free name of its own', 'machine A',
     $$update storage.objects set name = 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/moved.hpr_00112233445566778899aabbccddeeff.gz'
       where bucket_id = 'hpr' and name = 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/Asen-ost-3.hpr_00112233445566778899aabbccddeeff.gz'$$,
     'rows=0', null, 'storage.object.move'),
    ('hpr: no upload through the resumable route', 'machine A',
     $$insert into storage.objects (bucket_id, name, owner, owner_id)
       values ('hpr', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/Avverkning-13.hpr_0123456789abcdef0123456789abcdef.gz',
               'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa')$$,
     'error=42501', null, 'storage.tus.upload.create'),
    ('hpr: no insert from a request that names no route', 'machine A',
     $$insert into storage.objects (bucket_id, name, owner, owner_id)
       values ('hpr', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/Avverkning-13.hpr_0123456789abcdef0123456789abcdef.gz',
               'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa')$$,
     'error=42501', null, null),
    ('buckets: "hpr" keeps the maker''s size limit and takes the program''s one content type', 'service',
     $$select id from storage.buckets
       where id = 'hpr' and file_size_limit = 2147483648 and allowed_mime_types = '{application/octet-stream}'$$,
     'rows=1', null, 'storage.bucket.get');

-- The REST service's statements: reads as the program asks for them (the
-- newest release with its application embedded and filtered by name),
-- writes as a request without "select" makes them.
insert into kit_test.rule_case (name, who, statement, expect, verify) values
    ('application: the minimum reads with only the publishable key', 'anon',
     $$select required_min_version from public.application
       where name = 'vedurix-uploader' and required_min_version = 41$$,
     'rows=1', null),
    ('application: a signed-in machine reads the minimum', 'machine A',
     $$select required_min_version from public.application
       where name = 'vedurix-uploader' and required_min_version = 41$$,
     'rows=1', null),
    ('application: there is one row for the program', 'anon',
     $$select id from public.application where name = 'vedurix-uploader'$$,
     'rows=1', null),
    ('application_release: a signed-in machine finds the newest release of its own application', 'machine A',
     $$select 1 from (
           select application_release.version, application_release.download_url, application_release.release_notes,
                  application_release.signature, row_to_json(embedded.*)::jsonb as application
           from public.application_release
           inner join lateral (
               select application.name from public.application
               where application.name = 'vedurix-uploader' and application.id = application_release.application_id
           ) as embedded on true
           order by application_release.version desc nulls last limit 1
       ) as newest
       where version = 42 and download_url = 'installers/2025/setup-42.exe' and signature = 'c2lnbmF0dXJl'$$,
     'rows=1', null),
    ('application_release: the newest release reads with only the publishable key', 'anon',
     $$select application_release.version from public.application_release
       inner join lateral (
           select application.name from public.application
           where application.name = 'vedurix-uploader' and application.id = application_release.application_id
       ) as embedded on true
       order by application_release.version desc nulls last limit 1$$,
     'rows=1', null),
    ('application: a machine cannot change the minimum', 'machine A',
     $$update public.application set required_min_version = 0 where name = 'vedurix-uploader' returning 1$$,
     'error=42501', null),
    ('application: the publishable key cannot add an application', 'anon',
     $$insert into public.application (name) select name from json_to_recordset('[{"name": "x"}]') as _ (name text) returning 1$$,
     'error=42501', null),
    ('application_release: a machine cannot publish a release', 'machine A',
     $$insert into public.application_release (application_id, version, download_url, signature)
       select application_id, version, download_url, signature
       from json_to_recordset('[{"application_id": 1, "version": 50, "download_url": "installers/evil.exe", "signature": "x"}]')
           as _ (application_id bigint, version bigint, download_url text, signature text)
       returning 1$$,
     'error=42501', null),
    ('application_release: the publishable key cannot remove releases', 'anon',
     $$delete from public.application_release returning 1$$,
     'error=42501', null),
    ('application_release: the service key publishes a release', 'service',
     $$insert into public.application_release (application_id, version, download_url, release_notes, signature)
       select application_id, version, download_url, release_notes, signature
       from json_to_recordset((select json_build_array(json_build_object(
               'application_id', id, 'version', 43, 'download_url', 'installers/2025/setup-43.exe',
               'release_notes', null, 'signature', 'c2lnbmF0dXJl'))
           from public.application where name = 'vedurix-uploader'))
           as _ (application_id bigint, version bigint, download_url text, release_notes text, signature text)
       returning 1$$,
     'rows=1',
     $$select max(version) = 43 from public.application_release
       where application_id = (select id from public.application where name = 'vedurix-uploader')$$),
    ('application_release: a version is published once per application', 'service',
     $$insert into public.application_release (application_id, version, download_url)
       select id, 42, 'installers/2025/setup-42b.exe' from public.application where name = 'vedurix-uploader'$$,
     'error=23505', null),
    ('application_release: the same version may belong to another application', 'service',
     $$insert into public.application_release (application_id, version, download_url)
       select id, 42, 'other/setup-42.exe' from public.application where name = 'other-tool'$$,
     'rows=1', null),
    ('application_release: a release needs an installer path', 'service',
     $$insert into public.application_release (application_id, version, download_url)
       select id, 44, '' from public.application where name = 'vedurix-uploader'$$,
     'error=23514', null),
    ('application_release: an installer path names a file, not a folder', 'service',
     $$insert into public.application_release (application_id, version, download_url)
       select id, 44, 'installers/2025/' from public.application where name = 'vedurix-uploader'$$,
     'error=23514', null),
    ('application: the service key raises the minimum', 'service',
     $$update public.application set required_min_version = 42 where name = 'vedurix-uploader' returning 1$$,
     'rows=1', null);

-- Error reports. The program clips the fingerprint, message and stack to 300,
-- 2000 and 8000 UTF-16 units; a report at those lengths must go in, one
-- character more must not.
insert into kit_test.rule_case (name, who, statement, expect, verify) values
    ('client_error: a machine sends the program''s report', 'machine A', kit_test.program_report(),
     'rows=1',
     $$select user_id = 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa' and received_at = now() and build = 26101101
              and occurred_at = '2025-03-04T09:15:27.120Z'
       from public.client_error where message = 'The answer is no JSON list of rows'$$),
    ('client_error: a report sent before the build is known', 'machine A',
     kit_test.program_report('{"build": null}'), 'rows=1', null),
    ('client_error: a report from the toolkit''s hook', 'machine A',
     kit_test.program_report('{"context": "qt"}'), 'rows=1', null),
    ('client_error: a report sent later in the session', 'machine A',
     kit_test.program_report('{"occurred_at": "2025-03-04T09:15:27.120001Z"}'), 'rows=1', null),
    ('client_error: a fingerprint of 300 characters', 'machine A',
     kit_test.program_report(jsonb_build_object('fingerprint', repeat('f', 300))), 'rows=1', null),
    ('client_error: a fingerprint of 301 characters', 'machine A',
     kit_test.program_report(jsonb_build_object('fingerprint', repeat('f', 301))), 'error=23514', null),
    ('client_error: a message of 2000 characters', 'machine A',
     kit_test.program_report(jsonb_build_object('message', repeat('m', 2000))), 'rows=1', null),
    ('client_error: a message of 2000 two-byte characters', 'machine A',
     kit_test.program_report(jsonb_build_object('message', repeat(chr(229), 2000))), 'rows=1', null),
    ('client_error: a message of 2000 UTF-16 units outside the basic plane', 'machine A',
     kit_test.program_report(jsonb_build_object('message', repeat(chr(127794), 1000))), 'rows=1', null),
    ('client_error: a message of 2001 characters', 'machine A',
     kit_test.program_report(jsonb_build_object('message', repeat('m', 2001))), 'error=23514', null),
    ('client_error: a stack of 8000 characters', 'machine A',
     kit_test.program_report(jsonb_build_object('stack', repeat('s', 8000))), 'rows=1', null),
    ('client_error: a stack of 8001 characters', 'machine A',
     kit_test.program_report(jsonb_build_object('stack', repeat('s', 8001))), 'error=23514', null),
    ('client_error: an application name longer than any the program sends', 'machine A',
     kit_test.program_report(jsonb_build_object('application', repeat('a', 101))), 'error=23514', null),
    ('client_error: a report that names another machine as its sender', 'machine A',
     kit_test.program_report('{"user_id": "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb"}'), 'error=42501', null),
    ('client_error: a report that gives its own arrival time', 'machine A',
     kit_test.program_report('{"received_at": "2020-01-01T00:00:00Z"}'), 'error=42501', null),
    ('client_error: nothing to read for a machine', 'machine A',
     $$select message from public.client_error$$, 'error=42501', null),
    ('client_error: a machine changes no report', 'machine A',
     $$update public.client_error set message = '' returning 1$$, 'error=42501', null),
    ('client_error: a machine deletes no report', 'machine A',
     $$delete from public.client_error returning 1$$, 'error=42501', null),
    ('client_error: no report with only the publishable key', 'anon', kit_test.program_report(), 'error=42501', null),
    ('client_error: nothing to read with only the publishable key', 'anon',
     $$select message from public.client_error$$, 'error=42501', null),
    ('client_error: the service key reads the reports', 'service',
     $$select message from public.client_error where user_id = 'bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb'$$, 'rows=1', null);

-- The volume a machine may send: 100 reports an hour. Machine A's report of
-- two hours ago does not count; machine B's of this hour does.
create function kit_test.reports(how_many int) returns text
    language sql
as $$
    select format($f$insert into public.client_error (application, build, platform, context, occurred_at, fingerprint, message, stack)
                     select 'vedurix-uploader', 26101101, 'windows', 'async', now(), 'f', 'report ' || n, ''
                     from generate_series(1, %s) as n$f$, how_many)
$$;
insert into kit_test.rule_case (name, who, statement, expect, verify) values
    ('client_error: a machine sends 100 reports within an hour', 'machine A', kit_test.reports(100), 'rows=100', null),
    ('client_error: the 101st report within an hour is refused', 'machine A', kit_test.reports(101), 'error=PT429', null),
    ('client_error: the reports already in this hour count', 'machine B', kit_test.reports(100), 'error=PT429', null),
    ('client_error: up to the limit with the reports already in this hour', 'machine B', kit_test.reports(99), 'rows=99', null);

create table kit_test.result (
    ord int primary key,
    outcome text not null,
    detail text,
    passed boolean not null
);

do $$
declare
    c record;
    processed bigint;
    verified boolean;
    outcome text;
    detail text;
    state text;
begin
    for c in select rule_case.*, caller.role, caller.claims
             from kit_test.rule_case join kit_test.caller using (who) order by ord loop
        verified := null;
        detail := null;
        begin
            perform set_config('request.jwt.claims', c.claims::text, true);
            perform set_config('storage.operation', coalesce(c.operation, ''), true);
            perform set_config('role', c.role, true);
            execute c.statement;
            get diagnostics processed = row_count;
            perform set_config('role', 'none', true);
            if c.verify is not null then
                execute c.verify into verified;
            end if;
            -- Leaves through the handler below, which undoes the case.
            raise exception using errcode = 'VX001', message = 'rows=' || processed,
                                  detail = coalesce(verified::text, '');
        exception when others then
            get stacked diagnostics state = returned_sqlstate, detail = pg_exception_detail, outcome = message_text;
            if state = 'VX001' then
                verified := nullif(detail, '')::boolean;
                detail := null;
            else
                outcome := 'error=' || state;
                get stacked diagnostics detail = message_text;
            end if;
        end;
        insert into kit_test.result values (
            c.ord, outcome, detail,
            outcome = c.expect and (c.verify is null or coalesce(verified, false)));
    end loop;
end
$$;

\pset format unaligned
\pset tuples_only on
select format('%s %s [%s]%s', case when passed then 'ok  ' else 'FAIL' end, c.name, c.who,
              case when passed then ''
                   else format(': expected %s, got %s%s%s', c.expect, r.outcome,
                               case when r.detail is not null then ' (' || r.detail || ')' else '' end,
                               case when c.verify is not null and r.outcome = c.expect then ', and its check failed' else '' end)
              end)
from kit_test.rule_case c join kit_test.result r using (ord) order by ord;

do $$
declare
    failed int;
    total int;
begin
    select count(*) filter (where not passed), count(*) into failed, total from kit_test.result;
    if failed > 0 then
        raise exception '% of % access-rule cases failed', failed, total;
    end if;
    raise notice 'all % access-rule cases passed', total;
end
$$;
